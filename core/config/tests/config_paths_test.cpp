/*
 * Exercises changing one configuration value through a dotted path, first with set_config_path
 * alone and then with set_config_value, which also applies a theme's settings. Each call gets a
 * current configuration and returns a changed copy or an error, so one starting value can serve
 * many calls. The error cases pin down exact message texts and which error wins when several
 * apply. The theme cases write files below a temporary directory and read back the resulting
 * configuration, the skipped settings and the captured warnings.
 */
#include "core/config/config_paths.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/config/config_json.hpp"
#include "core/logging/capture.hpp"

namespace plivor::config {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Spelled out by hand instead of being joined from config_path_roots, so a changed, missing or
// reordered root makes the test fail.
const char* const roots =
    "zOrder, language, theme, themeExportDir, pluginOrder, plugins, mcp, rendering, layout, shortcuts, pluginsHidden, "
    "pluginsDeactivated, effects, appearance, popups, audio, settingsWindow";

// The rows show that roots are case-sensitive and that autostartInitialized is not settable by
// path. They also separate two kinds of string: one holding a JSON array or object gets the
// encoded-string message, while "10" for layout.margin is an ordinary type error.
TEST(SetConfigPath, ErrorsInTheirPrecedenceWithExactTexts) {
  // Const and shared by all rows, so no case can depend on an earlier one.
  const PlivorConfig current;
  const struct {
    const char* path;
    json value;
    std::string message;
  } cases[] = {
      {"", 1, std::string("config path \"\" must start with one of: ") + roots},
      {"autostartInitialized", true, std::string("config path \"autostartInitialized\" must start with one of: ") + roots},
      {"Layout.position", "top", std::string("config path \"Layout.position\" must start with one of: ") + roots},
      {".layout", 1, std::string("config path \".layout\" must start with one of: ") + roots},
      {"layout.", 1, "config path \"layout.\" contains an empty segment"},
      {"layout..position", 1, "config path \"layout..position\" contains an empty segment"},
      {"plugins.weather.", 1, "config path \"plugins.weather.\" contains an empty segment"},
      // An encoded string wins over a later empty segment.
      {"layout.", "  [1, 2]", "value for \"layout.\" arrived as a JSON-encoded string; pass the JSON object/array itself, not its string form"},
      {"plugins.weather", "{\"a\":1}", "value for \"plugins.weather\" arrived as a JSON-encoded string; pass the JSON object/array itself, not its string form"},
      {"pluginOrder.0", "x", "\"0\" in \"pluginOrder.0\" is not an object"},
      {"layout.position.x", 1, "\"x\" in \"layout.position.x\" is not an object"},
      {"shortcuts.extra.size", 1, "no value at \"extra\" in config path \"shortcuts.extra.size\""},
      {"audio.pluginsx.a", 1, "no value at \"pluginsx\" in config path \"audio.pluginsx.a\""},
      {"layout.colour", "red",
       "value for \"layout.colour\" was rejected: unknown field `colour`, expected one of `monitor`, `position`, "
       "`variant`, `dividerRatio`, `primaryZone`, `width`, `maxWidth`, `margin`, `behavior`, `yieldToFullscreen`"},
      {"layout.margin", "10", "value for \"layout.margin\" was rejected: invalid type: string \"10\", expected u32"},
      {"layout.margin", 65, "value for \"layout.margin\" was rejected: layout.margin must be between 0 and 64"},
      {"theme", "My Theme", "value for \"theme\" was rejected: theme must be a non-empty file stem containing only lowercase letters, digits or '-'"},
      {"appearance.tokens.--pv-bad", "a\"b\n\xcc\x81",
       "appearance.tokens entry \"--pv-bad\" = \"a\\\"b\\n\\u{301}\" is invalid: not a simple CSS value (no control "
       "characters, `;`, `{`, `}`, or url() other than data:/https:)"},
      {"appearance.tokens.--pv-bad", "red",
       "appearance.tokens entry \"--pv-bad\" = \"red\" is invalid: is not a known public --pv-* token; use a non-pv "
       "extension namespace for plugin tokens"},
      // a mark, an unassigned code point and a format character are shown, not hidden
      {"appearance.tokens.--pv-x\u0941\u0378\u00ad", "v",
       "appearance.tokens entry \"--pv-x\\u{941}\\u{378}\\u{ad}\" = \"v\" is invalid: not a CSS custom-property "
       "name (expected `--` followed by [A-Za-z0-9_-])"},
  };
  for (const auto& c : cases) {
    auto result = set_config_path(current, c.path, c.value);
    // An assertion and not an expectation, because reading error() from a result that holds a
    // value is not allowed. The path is printed to identify the row.
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().message(), c.message) << c.path;
  }
}

TEST(SetConfigPath, SetsWalksOpenZonesAndLeavesTheRestAlone) {
  PlivorConfig current;
  current.appearance.tokens["--pv-bad"] = "kept";  // a hand-edited token does not block other sets

  // Neither "weather" nor "ui" exists yet: under plugins, missing objects along the path are
  // created, whereas "shortcuts.extra.size" fails in the test above.
  auto deep = set_config_path(current, "plugins.weather.ui.compact", true);
  ASSERT_TRUE(deep.has_value()) << deep.error().message();
  EXPECT_EQ(deep->plugins.at("weather"), (json{{"ui", {{"compact", true}}}}));
  // With the one intended change removed, config_eq must find nothing else different, which covers
  // every other field in a single check.
  deep->plugins.clear();
  EXPECT_TRUE(config_eq(*deep, current));

  // An object with only a volume is accepted for a plugin that had no entry before.
  auto level = set_config_path(current, "audio.plugins.weather", json{{"volume", 30}});
  ASSERT_TRUE(level.has_value());
  EXPECT_EQ(level->audio.plugins.at("weather").volume, 30);
  // The capital W breaks the plugin id rule, so the value is refused as Invalid even though the
  // path itself can be followed.
  auto bad_level = set_config_path(current, "audio.plugins.Weather", json::object());
  ASSERT_FALSE(bad_level.has_value());
  EXPECT_EQ(bad_level.error().kind, ConfigPathError::Kind::Invalid);

  // Setting a whole section replaces it instead of merging: the "--pv-bad" token held by current
  // is gone afterwards.
  auto section = set_config_path(current, "appearance", json::object());
  ASSERT_TRUE(section.has_value());
  EXPECT_TRUE(section->appearance.tokens.empty());

  // The bracket is never closed, so this is not an encoded array and is stored as the plain string
  // it is. Compare the complete "  [1, 2]" above, which is refused.
  auto unfinished = set_config_path(current, "plugins.note", "[1, 2");
  ASSERT_TRUE(unfinished.has_value());
  EXPECT_EQ(unfinished->plugins.at("note"), "[1, 2");

  // Setting the source token also produces the matching "--pv-font-sans" family list, a second
  // token the caller did not name.
  auto font = set_config_path(current, "appearance.tokens.--pv-font-sans-source", "google:inter");
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->appearance.tokens.at("--pv-font-sans"), "'Inter', system-ui, sans-serif");

  auto position = set_config_path(current, "layout.position", "top");
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->layout.position, BarPosition::top);
}

TEST(SetConfigValue, ThemeActivation) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path data = fs::temp_directory_path() / ("plivor-paths-" + std::to_string(::getpid()));
  fs::remove_all(data);
  // Creates the themes directory the files below need, and makes "folder.json" a directory, so
  // that a theme can have the right name on disk without being a file.
  fs::create_directories(data / "themes" / "folder.json");
  { std::ofstream(data / "themes" / "mine.json") << "{}"; }
  // A drop-in over the built-in paper: its settings win, the ones no theme may set are skipped.
  {
    // Of the six settings, zOrder, barChrome and delayMs should apply. The margin of 100 is over
    // the limit of 64, and the monitor and tokens are closed to themes. The temporary stream
    // closes at the end of the statement, so the file is complete before it is read.
    std::ofstream(data / "themes" / "paper.json")
        << R"({"settings": {"zOrder": "bottom", "layout.margin": 100, "layout.monitor": {"id": "x", "label": "y"},
                            "appearance.tokens": {}, "appearance.barChrome": "flat", "effects.hoverPeek.delayMs": 800}})";
  }

  PlivorConfig current;
  current.appearance.tokens["--pv-accent"] = "red";
  // Differs from the default of 10, so the later check for 20 shows that a skipped setting keeps
  // the current value and is not reset.
  current.layout.margin = 20;

  // Has to exist before the activation below, whose warnings it collects.
  logging::ScopedCapture capture;
  auto paper = set_config_value(data, current, "theme", "paper");
  ASSERT_TRUE(paper.has_value()) << paper.error().message();
  // Activating a theme drops the user's own token overrides, here the red accent.
  EXPECT_TRUE(paper->config.appearance.tokens.empty());
  EXPECT_EQ(paper->config.z_order, ZOrder::bottom);
  EXPECT_EQ(paper->config.appearance.bar_chrome, BarChrome::flat);
  EXPECT_EQ(paper->config.effects.hover_peek.delay_ms, 800u);
  EXPECT_EQ(paper->config.layout.margin, 20u);
  EXPECT_FALSE(paper->config.layout.monitor.has_value());
  const std::string not_allowed =
      " is not allowed (themes may set: layout.* except layout.monitor, appearance.barChrome/tileChrome/shortcutAlign/"
      "pluginAlign/pluginAccent, effects.*, shortcuts.labels/iconSize/labelSize, zOrder, popups.position (tokens belong "
      "in the theme's top-level --pv-* map, never appearance.tokens))";
  // Listed in key order, not in the order of the theme file, where appearance.tokens comes after
  // both layout settings.
  const std::vector<std::string> skipped{
      "theme setting \"appearance.tokens\"" + not_allowed,
      "theme setting \"layout.margin\": value for \"layout.margin\" was rejected: layout.margin must be between 0 and 64",
      "theme setting \"layout.monitor\"" + not_allowed,
  };
  EXPECT_EQ(paper->skipped, skipped);
  auto warnings = capture.find("plivor_core::themes::settings", "skipped invalid theme setting on activation");
  // Guards the indexing that follows: one warning is expected for each skipped setting, with the
  // same text in its error field.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].fields["theme"], "paper");
  EXPECT_EQ(warnings[0].fields["error"], skipped[0]);

  // "default" is already the theme of current, yet choosing it again still clears the token
  // overrides.
  auto same = set_config_value(data, current, "theme", "default");
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->config.appearance.tokens.empty());

  // An empty JSON object is enough for a theme file to count as installed.
  EXPECT_TRUE(set_config_value(data, current, "theme", "mine").has_value());
  // "nord" has no file at all and "folder" is the directory made above; both must give the same
  // message.
  for (const char* missing : {"nord", "folder"}) {
    auto result = set_config_value(data, current, "theme", missing);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), std::string("theme \"") + missing +
                                            "\" is not installed; create it with theme_write/import or choose an installed theme");
  }
  // A key other than the theme leaves the token overrides in place and skips nothing.
  auto other = set_config_value(data, current, "language", "de");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->config.appearance.tokens.size(), 1u);
  EXPECT_TRUE(other->skipped.empty());
  fs::remove_all(data);
}

TEST(SetConfigValue, RealBuiltInThemesAreInstalled) {
  // The data directory does not exist, so "terminal" can only be found among the built-in themes.
  auto result = set_config_value("/nonexistent", PlivorConfig{}, "theme", "terminal");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->config.theme, "terminal");
}

}  // namespace
}  // namespace plivor::config
