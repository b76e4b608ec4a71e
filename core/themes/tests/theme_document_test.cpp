/*
 * Checks the bundled theme table and the lenient reader that drop-in files pass through. The
 * reader is held to two levels of failure: a bad member is skipped with a warning while the rest
 * survives, and text that is not a JSON object gives no document at all. Log messages are compared
 * word for word along with the results, so rewording a warning means changing the tables here.
 */
#include "core/themes/theme_document.hpp"

#include <gtest/gtest.h>

#include "core/logging/capture.hpp"
#include "core/themes/token_validation.hpp"

namespace plivor::themes {
namespace {

constexpr std::string_view target = "plivor_core::themes";

TEST(BundledThemes, FourCompleteThemesInOrder) {
  logging::ScopedCapture capture;
  EXPECT_EQ(bundled_theme_names(), (std::vector<std::string>{"default", "paper", "terminal", "topbar"}));
  // Each bundled theme must be complete by itself, because `resolve_theme_tokens` uses a bundled
  // base as it stands and does not fill gaps from the default theme.
  for (const BundledTheme& theme : bundled_themes()) {
    EXPECT_EQ(theme.document.tokens.size(), 111u) << theme.name;
    EXPECT_EQ(theme.document.settings.size(), 24u) << theme.name;
    EXPECT_TRUE(theme.document.meta.empty());
  }
  EXPECT_TRUE(capture.events().empty()) << "a built-in theme token was refused";
  EXPECT_EQ(default_bundled_theme().size(), 111u);
  EXPECT_EQ(find_bundled_theme("paper")->document.tokens.at("--pv-color-scheme"), "light");
  EXPECT_EQ(find_bundled_theme("topbar")->document.settings["layout.dividerRatio"], 0.15);
  // Checks the stored type, since an integer and an equal floating-point value compare equal in
  // this JSON library and a plain comparison would miss the change.
  EXPECT_TRUE(find_bundled_theme("terminal")->document.settings["effects.hoverMagnify.scale"].is_number_integer());
  // Lookup is exact: a capital, a trailing space, an empty name and an unknown name all miss.
  for (const char* name : {"Default", "default ", "", "zen"}) EXPECT_FALSE(is_bundled_theme_name(name)) << name;
  // Compares addresses, so both functions must return the same table and not equal copies.
  EXPECT_EQ(&bundled_themes(), &built_in_themes());
}

// The bundled reader takes token values unchecked: each must pass the drop-in check.
TEST(BundledThemes, EveryTokenPassesTheDropInCheck) {
  for (const BundledTheme& theme : bundled_themes()) {
    // Reads the bundled text a second time as if it were a drop-in. A refused token would be
    // skipped and leave a smaller map, so the comparison below fails; the inner loop then names
    // the token and its reason.
    auto dropped = parse_theme_document_lenient(bundled_theme_text(theme.name), theme.name, ThemeOrigin::drop_in);
    ASSERT_TRUE(dropped) << theme.name;
    EXPECT_EQ(dropped->tokens, theme.document.tokens) << theme.name;
    for (const auto& [name, value] : theme.document.tokens) {
      EXPECT_EQ(validate_theme_token(name, value), std::nullopt) << theme.name << " " << name;
    }
  }
}

TEST(LenientThemeReader, SkipsBadMembersAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
    std::size_t settings;
    ThemeMeta meta;
    std::vector<std::string> messages;
  };
  const std::string settings_warning = "theme \"settings\" must be a JSON object of dotted config paths; ignoring it";
  const std::string meta_warning =
      "ignoring malformed theme \"meta\" block; fix or remove its fields, or import the file to see strict validation "
      "errors";
  // A null `settings` or `meta` counts as malformed, not as absent, and warns. One bad field drops
  // the whole `meta` block: with a numeric name the valid author is lost too. An array fills
  // `meta` by position, so two entries give name and author, while five are more than its four
  // fields and are refused. `Settings` with a capital is not the settings key, so it is handled as
  // a token whose value is not a string.
  const std::vector<Case> cases{
      {"{}", {}, 0, {}, {}},
      {R"({"--pv-accent": "red", "settings": null})", {"--pv-accent"}, 0, {}, {settings_warning}},
      {R"({"--pv-accent": "red", "settings": [1]})", {"--pv-accent"}, 0, {}, {settings_warning}},
      {R"({"settings": {"layout.position": "top", "x": 1}})", {}, 2, {}, {}},
      {R"({"meta": {"name": "Night", "extra": 1}})", {}, 0, {"Night", {}, {}, {}}, {}},
      {R"({"meta": {"name": 1, "author": "me"}})", {}, 0, {}, {meta_warning}},
      {R"({"meta": null})", {}, 0, {}, {meta_warning}},
      {R"({"meta": ["N", "A"]})", {}, 0, {"N", "A", {}, {}}, {}},
      {R"({"meta": ["a", "b", "c", "d", "e"]})", {}, 0, {}, {meta_warning}},
      {R"({"--pv-accent": 1, "--pv-text": "#fff"})", {"--pv-text"}, 0, {}, {"skipping theme token whose value is not a string"}},
      {R"({"--pv-z-bar": "1", "--pv-text": "#fff"})", {"--pv-text"}, 0, {}, {"skipping invalid theme token"}},
      {R"({"Settings": {}, "--pv-text": "#fff"})", {"--pv-text"}, 0, {}, {"skipping theme token whose value is not a string"}},
      {R"({"--pv-accent": "red", "--pv-accent": "blue"})", {"--pv-accent"}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Opened inside the loop, so that the messages compared below belong to this case alone.
    logging::ScopedCapture capture;
    const auto doc = parse_theme_document_lenient(c.text, "night.json", ThemeOrigin::drop_in);
    ASSERT_TRUE(doc);
    std::vector<std::string> names;
    for (const auto& [k, v] : doc->tokens) names.push_back(k);
    EXPECT_EQ(names, c.tokens);
    EXPECT_EQ(doc->settings.size(), c.settings);
    EXPECT_TRUE(doc->meta == c.meta);
    std::vector<std::string> messages;
    for (const auto& e : capture.events()) {
      messages.push_back(e.message);
      EXPECT_EQ(e.target, target);
      EXPECT_EQ(e.level, logging::Level::warn);
    }
    EXPECT_EQ(messages, c.messages);
  }
  logging::ScopedCapture capture;
  // For a repeated key the last value wins without a warning, so the only event comes from
  // `--pv-z-bar`.
  auto doc = parse_theme_document_lenient(R"({"--pv-accent": "red", "--pv-accent": "blue", "--pv-z-bar": "1"})", "x",
                                          ThemeOrigin::drop_in);
  EXPECT_EQ(doc->tokens.at("--pv-accent"), "blue");
  const auto hits = capture.find(target, "skipping invalid theme token");
  // Has to stop the test on failure, because the lines below index the first hit.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(*hits[0].field("key"), "--pv-z-bar");
  EXPECT_EQ(*hits[0].field("reason"), "is internal runtime state/geometry and cannot be themed");
}

TEST(LenientThemeReader, NonObjectLogsByOrigin) {
  // An array, a truncated object, an object followed by more text, and a bare string: valid JSON
  // of another type is refused just like broken JSON.
  for (const char* text : {"[]", "{", "{} x", "\"x\""}) {
    SCOPED_TRACE(text);
    {
      // The enclosing braces end this capture before the next one opens, so each holds the events
      // of one origin.
      logging::ScopedCapture capture;
      EXPECT_FALSE(parse_theme_document_lenient(text, "/d/themes/x.json", ThemeOrigin::drop_in));
      const auto hits = capture.find(target, "theme drop-in is not a JSON object; falling back to default");
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(*hits[0].field("path"), "/d/themes/x.json");
      EXPECT_NE(hits[0].field("error"), nullptr);
    }
    logging::ScopedCapture capture;
    EXPECT_FALSE(parse_theme_document_lenient(text, "paper", ThemeOrigin::bundled));
    const auto hits = capture.find(target, "bundled theme file is invalid; theme unavailable");
    ASSERT_EQ(hits.size(), 1u);
    // The same text is an error for a bundled theme, where a drop-in only warns.
    EXPECT_EQ(hits[0].level, logging::Level::error);
    EXPECT_EQ(*hits[0].field("theme"), "paper");
  }
}

}  // namespace
}  // namespace plivor::themes
