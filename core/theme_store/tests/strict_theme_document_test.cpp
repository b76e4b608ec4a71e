/*
 * Runs whole JSON texts through the strict reader and compares complete message lists, so a
 * missing, extra or reordered message fails a test. Most cases go through messages_of, where an
 * empty list stands for an accepted document. Cases that need the parsed content call the reader
 * directly. Exact wording is fixed here, except for reasons that come from the token validator or
 * the settings check.
 */
#include "core/theme_store/strict_theme_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/theme_store/tests/theme_test_support.hpp"
#include "core/themes/token_validation.hpp"

namespace plivor::themes {
namespace {

using testing::repeated;
using Messages = std::vector<std::string>;

// Empty means accepted without ambiguity, since the reader gives at least one message whenever it
// refuses.
Messages messages_of(std::string_view text) {
  auto doc = parse_theme_document_strict(text);
  return doc ? Messages{} : doc.error();
}

const std::string not_allowed_language =
    "theme setting \"language\" is not allowed (themes may set: layout.* except layout.monitor, "
    "appearance.barChrome/tileChrome/shortcutAlign/pluginAlign/pluginAccent, effects.*, "
    "shortcuts.labels/iconSize/labelSize, zOrder, popups.position (tokens belong in the theme's top-level --pv-* map, "
    "never appearance.tokens))";

// The inputs range from a byte order mark, which is not skipped, to an object that is never
// closed. Even "[]" and "12", which are valid JSON, must carry a position.
TEST(StrictThemeDocument, TextsThatAreNotOneObjectGiveOnePositionedMessage) {
  for (const std::string& text : {std::string("\xEF\xBB\xBF{}"), std::string("[]"), std::string("12"), std::string(""),
                                 std::string("{} {}"), std::string("{\"a\": 1,}"), std::string("{\n  \"--pv-accent\": \"red\"\n")}) {
    const Messages m = messages_of(text);
    ASSERT_EQ(m.size(), 1u) << text;
    EXPECT_TRUE(m[0].starts_with("not a JSON object: ")) << m[0];
    EXPECT_NE(m[0].find(" at line "), std::string::npos) << m[0];
  }
  // The first object fills columns 1 and 2 and the space column 3, so the second brace is at
  // column 4.
  EXPECT_EQ(messages_of("{} {}")[0], "not a JSON object: trailing characters at line 1 column 4");
}

// "Meta" and "SETTINGS" hold values that would be refused under the exact lower-case names, which
// shows that member names are case-sensitive. "-x" has one dash and is no token.
TEST(StrictThemeDocument, AcceptsTokensSettingsAndMetaAndIgnoresOtherMembers) {
  const auto doc = parse_theme_document_strict(R"({
    "--pv-accent": "#111111", "--pv-accent": "#222222", "--myplugin-glow": "0 0 2px red",
    "$schema": "x", "Meta": 1, "SETTINGS": [], "x": null, "-x": 2,
    "meta": {"name": "Night", "extra": [1]},
    "settings": {"layout.margin": 4, "zOrder": "bottom"}})");
  // The streamed operand is evaluated only when the assertion fails, so error() is not read from a
  // good result.
  ASSERT_TRUE(doc) << doc.error()[0];
  EXPECT_EQ(doc->tokens, (TokenMap{{"--myplugin-glow", "0 0 2px red"}, {"--pv-accent", "#222222"}}));
  EXPECT_EQ(doc->meta.name, "Night");
  EXPECT_FALSE(doc->meta.author || doc->meta.version || doc->meta.description);
  EXPECT_EQ(doc->settings, (nlohmann::json{{"layout.margin", 4}, {"zOrder", "bottom"}}));

  const auto empty = parse_theme_document_strict("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->tokens.empty());
  // Without a `settings` member the document still holds an empty object, not null.
  EXPECT_EQ(empty->settings, nlohmann::json::object());
  EXPECT_TRUE(empty->meta.empty());
}

TEST(StrictThemeDocument, SettingsBlockShapes) {
  const std::string encoded = "`settings` arrived as a JSON-encoded string; pass a real JSON object";
  const std::string shape = "`settings` must be a JSON object mapping dotted config paths to values";
  // A string whose content parses to an object gets the first message, even with blanks around it.
  // "[1]" parses to an array and "zOrder" does not parse, so both get the second.
  const struct {
    const char* settings;
    std::string message;  // empty: accepted
  } cases[] = {
      {R"({})", ""},
      {R"({"zOrder": "bottom"})", ""},
      {R"("{\"zOrder\": \"bottom\"}")", encoded},
      {R"("  {}  ")", encoded},
      {R"("[1]")", shape},
      {R"("zOrder")", shape},
      {R"([])", shape},
      {R"(null)", shape},
      {R"(3)", shape},
      {R"(true)", shape},
  };
  for (const auto& c : cases) {
    const Messages m = messages_of(std::string(R"({"settings": )") + c.settings + "}");
    EXPECT_EQ(m, c.message.empty() ? Messages{} : Messages{c.message}) << c.settings;
  }
  // The shape is right here; the refusal comes from the list of paths a theme may set.
  EXPECT_EQ(messages_of(R"({"settings": {"language": "de"}})"), Messages{not_allowed_language});
  // One bad value gives one message; the valid zOrder beside it adds none.
  const Messages refused = messages_of(R"({"settings": {"layout.margin": "wide", "zOrder": "bottom"}})");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("theme setting \"layout.margin\": ")) << refused[0];
}

TEST(StrictThemeDocument, MetaFieldsAreCountedInScalarValuesAndRefuseControls) {
  const std::string bad_name = "meta.name must be a plain string of 1-200 characters";
  const struct {
    std::string name_json;
    bool accepted;
  } cases[] = {
      {"\"" + repeated("a", 200) + "\"", true},
      {"\"" + repeated("a", 201) + "\"", false},
      {"\"" + repeated("\xC3\xA9", 200) + "\"", true},            // 400 bytes
      {"\"" + repeated("\xF0\x9F\x8C\x8A", 200) + "\"", true},    // 800 bytes
      {"\"" + repeated("\xF0\x9F\x8C\x8A", 201) + "\"", false},
      {R"("tab\there")", false},
      {R"("next\u0085line")", false},
      {R"("del\u007f")", false},
      {R"("nbsp\u00a0ok")", true},
      {R"("")", false},
      {R"(null)", false},
      {R"(7)", false},
      {R"({"a": 1})", false},
  };
  for (const auto& c : cases) {
    const Messages m = messages_of(R"({"meta": {"name": )" + c.name_json + "}}");
    EXPECT_EQ(m, c.accepted ? Messages{} : Messages{bad_name}) << c.name_json;
  }
  // A block of the wrong type gives one message for the whole block, not one per field.
  EXPECT_EQ(messages_of(R"({"meta": []})"), Messages{"\"meta\" must be a JSON object of string fields"});
  EXPECT_EQ(messages_of(R"({"meta": "x"})"), Messages{"\"meta\" must be a JSON object of string fields"});
  // Every field is examined, in the order name, author, version, description.
  EXPECT_EQ(messages_of(R"({"meta": {"description": 1, "version": "", "author": null, "name": "ok"}})"),
            (Messages{"meta.author must be a plain string of 1-200 characters",
                      "meta.version must be a plain string of 1-200 characters",
                      "meta.description must be a plain string of 1-200 characters"}));
  const auto empty = parse_theme_document_strict(R"({"meta": {}})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->meta.empty());
}

TEST(StrictThemeDocument, EveryProblemIsReportedTokensThenMetaThenSettings) {
  // The reason is taken from the validator, so its wording can change without touching this test.
  const auto reason = validate_theme_token("--pv-accent", "red; x");
  ASSERT_TRUE(reason);
  // The members are written in the reverse of the expected order: the report follows the sorted
  // keys, where "-" comes before "m" and "s".
  EXPECT_EQ(messages_of(R"({"settings": {"language": "de"}, "meta": {"author": 5}, "--pv-accent": "red; x"})"),
            (Messages{"invalid token \"--pv-accent\": " + *reason,
                      "meta.author must be a plain string of 1-200 characters", not_allowed_language}));
  // "--ok-token" is valid and adds no message, yet the document is refused as a whole.
  EXPECT_EQ(messages_of(R"({"--pv-text": 1, "--pv-accent": ["red"], "--ok-token": "1px"})"),
            (Messages{"token \"--pv-accent\" must have a string value", "token \"--pv-text\" must have a string value"}));
  // A name with invisible or combining characters is shown in the quoted, escaped form.
  EXPECT_EQ(messages_of("{\"--pv-x\u0941\u0378\u00ad\": 1}"),
            (Messages{"token \"--pv-x\\u{941}\\u{378}\\u{ad}\" must have a string value"}));
}

}  // namespace
}  // namespace plivor::themes
