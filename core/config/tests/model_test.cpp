/*
 * Pins down the limits, wording and written form of the configuration as a whole. Reading and
 * validating are separate stages: parse_config_bytes decides whether JSON text fits the field
 * names and types, while validate_config and validate_appearance_tokens judge the content of a
 * config already in memory. Expected errors are compared as complete strings, so a change to a
 * message, to the field order or to column counting has to be made here as well.
 */
#include "core/config/model.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "core/config/config_json.hpp"

namespace plivor::config {
namespace {

// One row of the rule table: change edits a default config in place, and name only labels a
// failure.
struct RuleCase {
  const char* name;
  std::function<void(PlivorConfig&)> change;
  const char* message;  // nullptr: passes
};

TEST(ValidateConfig, EveryRuleAtItsBounds) {
  const char* volume = "audio volumes must be integers from 0 to 100";
  const char* keys = "audio plugin keys must be valid plugin ids";
  // Language accepts upper case and underscores, as in pt_BR, where theme refuses both: Nord and
  // my_theme fail. Letters means ASCII letters, since the two UTF-8 bytes of an accented e are
  // refused.
  const char* language = "language must be a non-empty file stem containing only letters, digits, '-' or '_'";
  const char* theme = "theme must be a non-empty file stem containing only lowercase letters, digits or '-'";
  // Bounds are inclusive, so rows sit on both sides of a limit: port 1024 passes and 1023 fails.
  // Rows that break two rules fix the order of the checks, because only one message comes back:
  // volume 101 with an empty language must report the volume. NaN has its own row because x < 0.15
  // and x > 0.85 are both false for it, so a plain range test would let it through.
  const RuleCase cases[] = {
      {"default", [](PlivorConfig&) {}, nullptr},
      {"volume 100", [](PlivorConfig& c) { c.audio.volume = 100; }, nullptr},
      {"volume 101", [](PlivorConfig& c) { c.audio.volume = 101; }, volume},
      {"plugin volume 101", [](PlivorConfig& c) { c.audio.plugins["a"].volume = 101; }, volume},
      // Every entry's volume is checked before any key.
      {"bad key and loud entry", [](PlivorConfig& c) { c.audio.plugins["Hello"] = {}; c.audio.plugins["z"].volume = 150; }, volume},
      {"empty key", [](PlivorConfig& c) { c.audio.plugins[""] = {}; }, keys},
      {"underscore key", [](PlivorConfig& c) { c.audio.plugins["a_b"] = {}; }, keys},
      {"volume before language", [](PlivorConfig& c) { c.audio.volume = 101; c.language = ""; }, volume},
      {"language pt_BR", [](PlivorConfig& c) { c.language = "pt_BR"; }, nullptr},
      {"language de-CH", [](PlivorConfig& c) { c.language = "de-CH"; }, nullptr},
      {"language de.CH", [](PlivorConfig& c) { c.language = "de.CH"; }, language},
      {"language empty", [](PlivorConfig& c) { c.language = ""; }, language},
      {"language blank", [](PlivorConfig& c) { c.language = "fr "; }, language},
      {"language diacritic", [](PlivorConfig& c) { c.language = "fr\xc3\xa9"; }, language},
      {"theme my-theme-2", [](PlivorConfig& c) { c.theme = "my-theme-2"; }, nullptr},
      {"theme Nord", [](PlivorConfig& c) { c.theme = "Nord"; }, theme},
      {"theme my_theme", [](PlivorConfig& c) { c.theme = "my_theme"; }, theme},
      {"theme empty", [](PlivorConfig& c) { c.theme = ""; }, theme},
      {"port 1024", [](PlivorConfig& c) { c.mcp.port = 1024; }, nullptr},
      {"port 1023", [](PlivorConfig& c) { c.mcp.port = 1023; }, "mcp.port must be between 1024 and 65535"},
      {"ratio 0.15", [](PlivorConfig& c) { c.layout.divider_ratio = 0.15; }, nullptr},
      {"ratio 0.85", [](PlivorConfig& c) { c.layout.divider_ratio = 0.85; }, nullptr},
      {"ratio 0.1", [](PlivorConfig& c) { c.layout.divider_ratio = 0.1; }, "layout.dividerRatio must be a finite number between 0.15 and 0.85"},
      {"ratio nan", [](PlivorConfig& c) { c.layout.divider_ratio = std::nan(""); }, "layout.dividerRatio must be a finite number between 0.15 and 0.85"},
      {"maxWidth 400", [](PlivorConfig& c) { c.layout.max_width = 400; }, nullptr},
      {"maxWidth 2400", [](PlivorConfig& c) { c.layout.max_width = 2400; }, nullptr},
      {"maxWidth 399", [](PlivorConfig& c) { c.layout.max_width = 399; }, "layout.maxWidth must be 0 (unlimited) or between 400 and 2400"},
      {"maxWidth 2401", [](PlivorConfig& c) { c.layout.max_width = 2401; }, "layout.maxWidth must be 0 (unlimited) or between 400 and 2400"},
      {"margin 64", [](PlivorConfig& c) { c.layout.margin = 64; }, nullptr},
      {"margin 65", [](PlivorConfig& c) { c.layout.margin = 65; }, "layout.margin must be between 0 and 64"},
      {"iconSize 16", [](PlivorConfig& c) { c.shortcuts.icon_size = 16; }, nullptr},
      {"iconSize 65", [](PlivorConfig& c) { c.shortcuts.icon_size = 65; }, "shortcuts.iconSize must be between 16 and 64"},
      {"iconSize 15", [](PlivorConfig& c) { c.shortcuts.icon_size = 15; }, "shortcuts.iconSize must be between 16 and 64"},
      {"labelSize 9", [](PlivorConfig& c) { c.shortcuts.label_size = 9; }, nullptr},
      {"labelSize 17", [](PlivorConfig& c) { c.shortcuts.label_size = 17; }, "shortcuts.labelSize must be between 9 and 16"},
      {"scale 1", [](PlivorConfig& c) { c.effects.hover_magnify.scale = 1.0; }, nullptr},
      {"scale 1.6", [](PlivorConfig& c) { c.effects.hover_magnify.scale = 1.6; }, nullptr},
      {"scale 1.61", [](PlivorConfig& c) { c.effects.hover_magnify.scale = 1.61; }, "effects.hoverMagnify.scale must be a finite number between 1 and 1.6"},
      {"neighbors 3", [](PlivorConfig& c) { c.effects.hover_magnify.neighbors = 3; }, nullptr},
      {"neighbors 4", [](PlivorConfig& c) { c.effects.hover_magnify.neighbors = 4; }, "effects.hoverMagnify.neighbors must be between 0 and 3"},
      {"delay 99", [](PlivorConfig& c) { c.effects.hover_peek.delay_ms = 99; }, "effects.hoverPeek.delayMs must be between 100 and 2000"},
      {"delay 2000", [](PlivorConfig& c) { c.effects.hover_peek.delay_ms = 2000; }, nullptr},
      {"width 639", [](PlivorConfig& c) { c.settings_window.width = 639; }, "settingsWindow.width must be at least 640"},
      {"width 640", [](PlivorConfig& c) { c.settings_window.width = 640; }, nullptr},
      {"height 479", [](PlivorConfig& c) { c.settings_window.height = 479; }, "settingsWindow.height must be at least 480"},
  };
  for (const auto& c : cases) {
    // A fresh object per row keeps one edit from leaking into the next.
    PlivorConfig config;
    c.change(config);
    auto result = validate_config(config);
    if (c.message == nullptr) {
      EXPECT_FALSE(result.has_value()) << c.name << ": " << *result;
    } else {
      // ASSERT leaves the test here, so the dereference below never meets an empty optional; the
      // rows after a wrongly accepted one are then not run.
      ASSERT_TRUE(result.has_value()) << c.name;
      EXPECT_EQ(*result, c.message) << c.name;
    }
  }
}

TEST(ConfigDocument, DefaultFileFormRoundTrips) {
  const std::string text = config_file_text(PlivorConfig::defaults());
  EXPECT_TRUE(text.starts_with("{\n  \"layout\": {\n    \"monitor\": null,\n"));
  EXPECT_TRUE(text.ends_with("\n  \"plugins\": {}\n}\n"));
  // Unset optional members appear as null instead of being left out, empty containers stay on one
  // line, and 1.2 is printed in short form. Only presence is checked here, not order.
  for (const char* piece : {"\"themeExportDir\": \"\",", "\"autostartInitialized\": false,", "\"x\": null,",
                            "\"plugins\": {}\n}", "\"tokens\": {}", "\"pinned\": [],", "\"scale\": 1.2,"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
  auto back = parse_config_bytes(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_TRUE(config_eq(*back, PlivorConfig::defaults()));
  EXPECT_FALSE(validate_config(PlivorConfig::defaults()).has_value());
  // The value form has the 18 keys, sorted.
  auto value = config_to_value(PlivorConfig::defaults());
  // A new top-level field must raise this count and join the name list in the zorder error below.
  // Sorting puts appearance first here, while the file text opens with layout.
  EXPECT_EQ(value.size(), 18u);
  EXPECT_EQ(value.begin().key(), "appearance");
  auto rebuilt = config_from_value(value);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_TRUE(config_eq(*rebuilt, PlivorConfig::defaults()));
}

// Reading checks names and types, not ranges: port 80 reads although validate_config refuses it,
// while 70000 fails at once because it does not fit u16. Columns count from 1, and a bad key is
// reported at its closing quote. In the zorder row the brace is 1, the opening quote 2, the six
// letters 3 to 8 and the closing quote 9.
TEST(ConfigDocument, TopLevelReading) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", nullptr},
      {R"({"theme":"nord"})", nullptr},
      {R"({"settingsWindow":{"width":800,"x":null}})", nullptr},
      {R"({"mcp":{"port":80}})", nullptr},
      {R"({"zorder":"top"})",
       "unknown field `zorder`, expected one of `layout`, `zOrder`, `language`, `theme`, `themeExportDir`, `appearance`, "
       "`pluginOrder`, `pluginsHidden`, `pluginsDeactivated`, `shortcuts`, `effects`, `popups`, `audio`, `mcp`, "
       "`autostartInitialized`, `rendering`, `settingsWindow`, `plugins` at line 1 column 9"},
      {R"({"theme":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"pluginOrder":null})", "invalid type: null, expected a sequence at line 1 column 19"},
      {R"({"plugins":[]})", "invalid type: sequence, expected a map at line 1 column 11"},
      {R"({"mcp":{"port":70000}})", "invalid value: integer `70000`, expected u16 at line 1 column 20"},
      {R"({"mcp":{"port":7627.0}})", "invalid type: floating point `7627.0`, expected u16 at line 1 column 21"},
      {R"({"mcp":{"host":1}})", "unknown field `host`, expected `enabled` or `port` at line 1 column 14"},
      {R"({"rendering":"Auto"})",
       "unknown variant `Auto`, expected one of `auto`, `native`, `software` at line 1 column 19"},
      {R"({"theme":"a","theme":"b"})", "duplicate field `theme` at line 1 column 20"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto read = parse_config_bytes(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error().to_string(), c.error) << c.text;
    }
  }
  // Members missing from a section keep their defaults: only width and x are given, so height
  // stays 680 and y stays unset. A negative x is legal.
  auto window = parse_config_bytes(R"({"settingsWindow":{"width":800,"x":-1200}})");
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->settings_window, (SettingsWindowConfig{800, 680, -1200, std::nullopt}));
}

TEST(ConfigDocument, PluginSettingsAreSortedAndComparedStrictly) {
  // A repeated plugin id is not an error, unlike a repeated top-level field: the later 6 replaces
  // the 5.
  auto read = parse_config_bytes(R"({"plugins":{"hello":5,"clock":{"b":1,"a":null},"hello":6}})");
  ASSERT_TRUE(read.has_value());
  const std::string text = config_file_text(*read);
  // Keys are sorted at both levels whatever the input order, and a null inside a plugin's own
  // settings is kept.
  EXPECT_NE(text.find("\"plugins\": {\n    \"clock\": {\n      \"a\": null,\n      \"b\": 1\n    },\n    \"hello\": 6\n  }"),
            std::string::npos)
      << text;
  auto other = *read;
  // 6.0 is stored as floating point, so it must count as a change from the integer 6 although the
  // two are numerically equal.
  other.plugins["hello"] = 6.0;
  EXPECT_FALSE(config_eq(*read, other));
  other.plugins["hello"] = 6;
  EXPECT_TRUE(config_eq(*read, other));
}

TEST(ConfigDocument, AppearanceTokensReportTheFirstRefusedName) {
  PlivorConfig config;
  EXPECT_FALSE(validate_appearance_tokens(config).has_value());
  config.appearance.tokens = {{"--pv-accent", "red"}, {"--my-plugin-gap", "4px"}};
  EXPECT_FALSE(validate_appearance_tokens(config).has_value());
  // Two refused names, given with z before a, and an accepted one that sorts ahead of both. The
  // refusal must be for --pv-bad-a, so the check goes by name order, not by the order given.
  config.appearance.tokens = {{"--pv-bad-z", "1"}, {"--pv-bad-a", "2"}, {"--pv-accent", "red"}};
  auto refusal = validate_appearance_tokens(config);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->name, "--pv-bad-a");
  EXPECT_EQ(refusal->value, "2");
  EXPECT_EQ(refusal->reason, "is not a known public --pv-* token; use a non-pv extension namespace for plugin tokens");
}

}  // namespace
}  // namespace plivor::config
