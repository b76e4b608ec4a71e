/*
 * Checks the theme list built from a directory of drop-in files and a configuration, and the JSON
 * made from it. Tests write drop-ins under the temporary directory, adjust the configuration, call
 * list_theme_infos and then look up entries by name. Expected colours and tokens come mostly from
 * resolve_theme_tokens, so the list has to agree with normal theme resolution. The configuration
 * is also an input to each preview, and the tests check that listing leaves it unchanged.
 */
#include "core/theme_store/theme_list.hpp"

#include <gtest/gtest.h>

#include "core/config/config_json.hpp"
#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"
#include "core/theme_store/tests/theme_test_support.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::themes {
namespace {

using testing::put_file;

// Log target and message that together pick out the preview warning among the captured records.
constexpr std::string_view target = "plivor_core::themes";
constexpr std::string_view preview_warning = "ignored invalid theme setting in preview";

class ThemeList : public ::testing::Test {
 protected:
  // The file stem becomes the theme name, so using a built-in name here patches that theme, and a
  // new name adds one.
  void dropin(const std::string& name, const std::string& text) { put_file(dir_.path() / "themes" / (name + ".json"), text); }
  // Returns a reference into the caller's vector, so pass a named vector that outlives the result,
  // not a temporary. A missing name throws, which GoogleTest reports as a failure of the running
  // test.
  const ThemeInfo& find(const std::vector<ThemeInfo>& infos, std::string_view name) {
    for (const ThemeInfo& info : infos) {
      if (info.name == name) return info;
    }
    throw std::runtime_error("not listed: " + std::string(name));
  }
  files::TempDir dir_{"plivor-theme-list"};
  config::PlivorConfig config_ = config::PlivorConfig::defaults();
};

TEST_F(ThemeList, BuiltInsOnlyWithTheActiveOneMarked) {
  config_.theme = "paper";
  const auto infos = list_theme_infos(dir_.path(), config_);
  // Must be an ASSERT: the loop below indexes the four-element names array by position, and a
  // longer list would read past its end.
  ASSERT_EQ(infos.size(), 4u);
  const char* names[] = {"default", "paper", "terminal", "topbar"};
  for (std::size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].name, names[i]);
    EXPECT_EQ(infos[i].source, ThemeSource::bundled);
    EXPECT_EQ(infos[i].active, infos[i].name == "paper");
    EXPECT_FALSE(infos[i].meta);
    const TokenMap tokens = resolve_theme_tokens(dir_.path(), names[i]);
    EXPECT_EQ(infos[i].colors.surface, tokens.at("--pv-bar-bg"));
    EXPECT_EQ(infos[i].colors.accent2, tokens.at("--pv-accent-2"));
    EXPECT_EQ(infos[i].fonts.mono.family, tokens.at("--pv-font-mono"));
    EXPECT_EQ(infos[i].fonts.sans.source, tokens.at("--pv-font-sans-source"));
    EXPECT_EQ(infos[i].preview.appearance.tokens, tokens);
  }
  config_.theme = "Paper";  // byte-exact: no entry is active
  for (const ThemeInfo& info : list_theme_infos(dir_.path(), config_)) EXPECT_FALSE(info.active) << info.name;
}

TEST_F(ThemeList, PatchAndDropInOnlyThemes) {
  // A drop-in named after a built-in adds no entry, so the two files here bring the list from four
  // to five. The patched entry still counts as bundled but shows the new accent.
  dropin("default", R"({"--pv-accent": "#00ff00", "meta": {"name": "My default"}})");
  dropin("night", R"({"--pv-text": "#eeeeee", "meta": {"author": "Ann", "version": "2"}})");
  const auto infos = list_theme_infos(dir_.path(), config_);
  ASSERT_EQ(infos.size(), 5u);

  const ThemeInfo& patched = find(infos, "default");
  EXPECT_EQ(patched.source, ThemeSource::bundled);
  EXPECT_EQ(patched.colors.accent, "#00ff00");
  EXPECT_EQ(theme_info_to_json(patched)["meta"], (nlohmann::ordered_json{{"name", "My default"}}));

  const ThemeInfo& night = find(infos, "night");
  EXPECT_EQ(night.source, ThemeSource::dropin);
  EXPECT_FALSE(night.active);
  EXPECT_EQ(night.colors.text, "#eeeeee");
  // The file sets only the text colour; tokens it leaves out are filled from the default bundled
  // theme.
  EXPECT_EQ(night.colors.accent, default_bundled_theme().at("--pv-accent"));
  EXPECT_FALSE(night.fonts.sans.family.empty());
  EXPECT_EQ(theme_info_to_json(night)["meta"].dump(), R"({"author":"Ann","version":"2"})");
}

TEST_F(ThemeList, PreviewAppliesTheThemeToACopyAndSkipsRefusedSettings) {
  ASSERT_EQ(config_.layout.width, config::BarWidth::automatic);
  // This user token must not leak into previews: further down, the preview's tokens have to equal
  // the theme's own resolved set.
  config_.appearance.tokens = {{"--pv-accent", "#123456"}};
  dropin("odd", R"({"settings": {"language": "de", "layout.margin": 3}})");
  // Has to exist before the list is built, since the warning is logged during that call.
  logging::ScopedCapture capture;
  const auto infos = list_theme_infos(dir_.path(), config_);

  const auto terminal = theme_info_to_json(find(infos, "terminal"));
  // The terminal theme widens the bar in its preview, while config_ must still say automatic
  // afterwards. That would fail if the settings were applied to the caller's configuration.
  EXPECT_EQ(terminal["preview"]["layout"]["width"], "full");
  EXPECT_EQ(config_.layout.width, config::BarWidth::automatic);
  EXPECT_EQ(find(infos, "terminal").preview.appearance.tokens, resolve_theme_tokens(dir_.path(), "terminal"));

  const auto hits = capture.find(target, preview_warning);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(hits[0].field("warning")->get<std::string>().starts_with("theme setting \"language\" is not allowed"));
  EXPECT_EQ(hits[0].level, logging::Level::warn);
  // Refusing "language" does not discard the rest of the block: the margin of 3 from the same file
  // still applies, and the width it does not mention keeps the configured value.
  const ThemeInfo& odd = find(infos, "odd");
  EXPECT_EQ(odd.preview.layout.margin, 3u);
  EXPECT_EQ(odd.preview.layout.width, config::BarWidth::automatic);
}

TEST_F(ThemeList, JsonMembersInOrderWithSectionsAsTheConfigurationWritesThem) {
  const auto infos = list_theme_infos(dir_.path(), config_);
  const auto entry = theme_infos_to_json(infos)[0];
  std::vector<std::string> keys;
  // The ordered JSON type keeps insertion order, so this compares the order of members as well as
  // their presence. Neither "meta" nor "problem" appears, because this entry has neither.
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "source", "active", "colors", "fonts", "preview"}));
  // The first 11 characters are just long enough to show that "accent" leads the object and holds
  // a string.
  EXPECT_EQ(entry["colors"].dump().substr(0, 11), R"({"accent":")");
  std::vector<std::string> layout_keys;
  for (const auto& [key, value] : entry["preview"]["layout"].items()) layout_keys.push_back(key);
  EXPECT_EQ(layout_keys, (std::vector<std::string>{"monitor", "position", "variant", "dividerRatio", "primaryZone", "width",
                                                   "maxWidth", "margin", "behavior", "yieldToFullscreen"}));
  EXPECT_EQ(json::to_plain(entry["preview"]["layout"]), config::layout_config_to_value(infos[0].preview.layout));
  EXPECT_EQ(json::to_plain(entry["preview"]["appearance"]),
            config::appearance_config_to_value(infos[0].preview.appearance));
  EXPECT_EQ(entry["preview"]["appearance"].begin().key(), "barChrome");
  // The type is checked separately because nlohmann's equality treats 1 and 1.0 as the same
  // number, so the comparisons above would not notice a float turned into an integer.
  EXPECT_EQ(entry["preview"]["layout"]["dividerRatio"].type(), nlohmann::ordered_json::value_t::number_float);
}

TEST_F(ThemeList, ADropInThatDoesNotParseCarriesItsReason) {
  dropin("cut", "{\"--pv-accent\": \"#00ff00\",");
  dropin("list", "[1, 2]");
  dropin("fine", R"({"--pv-accent": "#00ff00"})");
  dropin("paper", "not json");
  const auto infos = list_theme_infos(dir_.path(), config_);
  // Returns a copy of the optional text, and throws through find if the broken file made its theme
  // vanish from the list.
  const auto problem = [&](std::string_view name) { return find(infos, name).problem; };
  ASSERT_TRUE(problem("cut"));
  // Only the position is pinned, so the parser's wording may change without breaking the test.
  EXPECT_NE(problem("cut")->find("line 1"), std::string::npos) << *problem("cut");
  EXPECT_EQ(problem("list"), "invalid type: array, expected a JSON object");
  EXPECT_FALSE(problem("fine"));
  EXPECT_FALSE(problem("default"));
  ASSERT_TRUE(problem("paper")) << "a patch file that does not parse is told too";
  EXPECT_EQ(theme_info_to_json(find(infos, "list"))["problem"], "invalid type: array, expected a JSON object");
  // The key is left out entirely when there is no problem, instead of being written as null.
  EXPECT_FALSE(theme_info_to_json(find(infos, "fine")).contains("problem"));
}

}  // namespace
}  // namespace plivor::themes
