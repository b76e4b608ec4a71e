/*
 * Covers the readers, writers and comparisons of the single sections. The first test feeds
 * complete documents through parse_config_bytes, so its columns count from the start of the file;
 * later tests hand a section's own object to its reader. Written forms come in two kinds: the
 * serialize and compact functions keep a fixed field order, while the value functions give objects
 * whose text is sorted by key. The remaining tests fix what counts as equal and how volume
 * settings combine.
 */
#include "core/config/sections.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/config/config_json.hpp"
#include "core/json/writer.hpp"

namespace plivor::config {
namespace {

struct ReadCase {
  const char* name;
  const char* document;  // a whole config.json
  const char* error;     // nullptr: reads
};

// Reading refusals of every section, with the reader's exact text from config.json.
TEST(ConfigSections, ReadingRefusalsCarryTheReadersText) {
  // Ranges are not checked while reading: dividerRatio 1 reads although it lies above the
  // permitted 0.85. An integer is accepted for a floating point field, but 400.0 is refused for an
  // integer one. Two choices are listed as "a or b", longer lists as "one of". A null for an enum
  // is refused at its first letter, column 23 for position, whereas a null for a string is
  // consumed first and reported at its last letter, column 34 for the entry id.
  const ReadCase cases[] = {
      {"empty sections read as defaults", R"({"layout":{},"appearance":{},"shortcuts":{},"effects":{},"popups":{},"audio":{}})", nullptr},
      {"position wrong case", R"({"layout":{"position":"Top"}})",
       "unknown variant `Top`, expected `top` or `bottom` at line 1 column 27"},
      {"position null", R"({"layout":{"position":null}})", "expected value at line 1 column 23"},
      {"zOrder unknown", R"({"zOrder":"middle"})", "unknown variant `middle`, expected `top` or `bottom` at line 1 column 18"},
      {"maxWidth float", R"({"layout":{"maxWidth":400.0}})",
       "invalid type: floating point `400.0`, expected u32 at line 1 column 27"},
      {"margin negative", R"({"layout":{"margin":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {"dividerRatio integer reads", R"({"layout":{"dividerRatio":1}})", nullptr},
      {"layout key case", R"({"layout":{"Position":"top"}})",
       "unknown field `Position`, expected one of `monitor`, `position`, `variant`, `dividerRatio`, `primaryZone`, "
       "`width`, `maxWidth`, `margin`, `behavior`, `yieldToFullscreen` at line 1 column 21"},
      {"layout key twice", R"({"layout":{"position":"top","position":"top"}})",
       "duplicate field `position` at line 1 column 38"},
      {"monitor without label", R"({"layout":{"monitor":{"id":"a"}}})", "missing field `label` at line 1 column 31"},
      {"monitor third key", R"({"layout":{"monitor":{"id":"a","label":"b","x":1}}})",
       "unknown field `x`, expected `id` or `label` at line 1 column 46"},
      {"layout null", R"({"layout":null})", "invalid type: null, expected struct LayoutConfig at line 1 column 14"},
      {"barChrome wrong case", R"({"appearance":{"barChrome":"Flat"}})",
       "unknown variant `Flat`, expected `card` or `flat` at line 1 column 33"},
      {"appearance seventh key", R"({"appearance":{"accent":"x"}})",
       "unknown field `accent`, expected one of `barChrome`, `tileChrome`, `shortcutAlign`, `pluginAlign`, "
       "`pluginAccent`, `tokens` at line 1 column 23"},
      {"appearance string", R"({"appearance":"card"})",
       "invalid type: string \"card\", expected struct AppearanceConfig at line 1 column 20"},
      {"token number", R"({"appearance":{"tokens":{"--pv-a":1}}})", "invalid type: integer `1`, expected a string at line 1 column 35"},
      {"labels wrong case", R"({"shortcuts":{"labels":"Right"}})",
       "unknown variant `Right`, expected one of `right`, `below`, `hidden` at line 1 column 30"},
      {"iconSize float", R"({"shortcuts":{"iconSize":24.0}})",
       "invalid type: floating point `24.0`, expected u32 at line 1 column 29"},
      {"pinned null", R"({"shortcuts":{"pinned":null}})", "invalid type: null, expected a sequence at line 1 column 27"},
      {"entry unknown key", R"({"shortcuts":{"pinned":[{"icon":"x"}]}})",
       "unknown field `icon`, expected one of `id`, `desktopId`, `path`, `url`, `special`, `label`, `separator` at line 1 column 31"},
      {"entry id null", R"({"shortcuts":{"pinned":[{"id":null}]}})", "invalid type: null, expected a string at line 1 column 34"},
      {"entry separator null", R"({"shortcuts":{"pinned":[{"separator":null}]}})",
       "invalid type: null, expected a boolean at line 1 column 41"},
      {"entry special case", R"({"shortcuts":{"pinned":[{"special":"Computer"}]}})",
       "unknown variant `Computer`, expected `computer` or `trash` at line 1 column 45"},
      {"neighbors float", R"({"effects":{"hoverMagnify":{"neighbors":2.0}}})",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 43"},
      {"delay key", R"({"effects":{"hoverPeek":{"delay":1}}})",
       "unknown field `delay`, expected `enabled` or `delayMs` at line 1 column 32"},
      {"popup position", R"({"popups":{"position":"bottom"}})",
       "unknown variant `bottom`, expected one of `top-left`, `top-center`, `top-right`, `bottom-left`, "
       "`bottom-center`, `bottom-right` at line 1 column 30"},
      {"popups enabled twice", R"({"popups":{"enabled":true,"enabled":true}})", "duplicate field `enabled` at line 1 column 35"},
      {"audio volume 256", R"({"audio":{"volume":256}})", "invalid value: integer `256`, expected u8 at line 1 column 22"},
      {"audio key", R"({"audio":{"sounds":true}})",
       "unknown field `sounds`, expected one of `volume`, `muted`, `notificationSounds`, `plugins` at line 1 column 18"},
      {"audio null", R"({"audio":null})", "invalid type: null, expected struct AudioConfig at line 1 column 13"},
  };
  // A missing member can only be noticed once its object closes, so the monitor without a label is
  // reported at column 31, the closing brace of the monitor object.
  for (const auto& c : cases) {
    auto read = parse_config_bytes(c.document);
    if (c.error == nullptr) {
      EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error().to_string();
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error().to_string(), c.error) << c.name;
    }
  }
}

// The same refusals without positions from a parsed value.
TEST(ConfigSections, ValueReadersGiveTheSameMessages) {
  // Both inputs carry the same unknown variant. An already parsed value has no source text to
  // point into, so only message() can match; to_string() would bring in the text reader's
  // position.
  auto from_text = read_layout_config(R"({"variant":"grid"})");
  auto from_value = layout_config_from_value(nlohmann::json{{"variant", "grid"}});
  ASSERT_FALSE(from_text.has_value());
  ASSERT_FALSE(from_value.has_value());
  EXPECT_EQ(from_text.error().message(), from_value.error().message());
  EXPECT_FALSE(from_value.error().position().has_value());
}

TEST(ConfigSections, WrittenForms) {
  // The same default layout in both forms: first as a named member in field order, ready to stand
  // inside a larger object, then as a bare object sorted by key. That moves behavior from ninth
  // place to first.
  const LayoutConfig layout;
  EXPECT_EQ(serialize_layout_config(layout),
            R"("layout":{"monitor":null,"position":"bottom","variant":"split","dividerRatio":0.5,"primaryZone":"plugins",)"
            R"("width":"auto","maxWidth":0,"margin":10,"behavior":"reserve","yieldToFullscreen":true})");
  EXPECT_EQ(json::to_value_text(layout_config_to_value(layout)),
            R"({"behavior":"reserve","dividerRatio":0.5,"margin":10,"maxWidth":0,"monitor":null,"position":"bottom",)"
            R"("primaryZone":"plugins","variant":"split","width":"auto","yieldToFullscreen":true})");

  // The tokens go in as text, accent and come out as accent, text: they are sorted by name even
  // where the fields around them keep their fixed order.
  auto appearance = read_appearance_config(R"({"tokens":{"--pv-text":"red","--pv-accent":"blue"}})");
  ASSERT_TRUE(appearance.has_value());
  EXPECT_EQ(appearance_config_compact(*appearance),
            R"({"barChrome":"card","tileChrome":"card","shortcutAlign":"center","pluginAlign":"center",)"
            R"("pluginAccent":"theme","tokens":{"--pv-accent":"blue","--pv-text":"red"}})");
  EXPECT_EQ(json::to_value_text(appearance_config_to_value(AppearanceConfig{})),
            R"({"barChrome":"card","pluginAccent":"theme","pluginAlign":"center","shortcutAlign":"center","tileChrome":"card","tokens":{}})");

  // Null members and a false separator disappear; both sources of a malformed entry stay.
  auto shortcuts = read_shortcuts_config(
      R"({"pinned":[{},{"id":"a","url":null,"separator":false,"label":null},{"id":"b","url":"u","path":"/p"},{"id":"s","separator":true,"url":"x"}]})");
  ASSERT_TRUE(shortcuts.has_value());
  ASSERT_EQ(shortcuts->pinned.size(), 4u);
  // id is written even when it is empty, so an entry read from a bare object still has one member.
  EXPECT_EQ(shortcut_entry_compact(shortcuts->pinned[0]), R"({"id":""})");
  EXPECT_EQ(shortcut_entry_compact(shortcuts->pinned[1]), R"({"id":"a"})");
  // url was read before path, but the written order is fixed and puts path first.
  EXPECT_EQ(shortcut_entry_compact(shortcuts->pinned[2]), R"({"id":"b","path":"/p","url":"u"})");
  EXPECT_EQ(shortcut_entry_compact(shortcuts->pinned[3]), R"({"id":"s","url":"x","separator":true})");

  // scale is given as the integer 1 and written as 1.0 because the field is floating point.
  // Members not given come out with their defaults.
  auto effects = read_effects_config(R"({"hoverMagnify":{"scale":1}})");
  ASSERT_TRUE(effects.has_value());
  EXPECT_EQ(serialize_effects_config(*effects),
            R"("effects":{"hoverMagnify":{"enabled":true,"scale":1.0,"neighbors":2},"hoverPeek":{"enabled":true,"delayMs":400}})");
  EXPECT_EQ(serialize_popups_config(PopupsConfig{}), R"("popups":{"enabled":true,"position":"bottom-right"})");

  // Plugin ids may repeat and the last one wins, so zeta ends with volume 7, whereas a repeated
  // field such as enabled in popups is refused. The output is sorted, with alpha first although
  // zeta was read first.
  auto audio = read_audio_config(R"({"plugins":{"zeta":{},"alpha":{"volume":5,"muted":true},"zeta":{"volume":7}}})");
  ASSERT_TRUE(audio.has_value());
  // Unlike the layout, effects and popups writers, this one returns a bare object without its key.
  // The settings window writer does the same, and the rendering writer takes the key as an
  // argument.
  EXPECT_EQ(serialize_audio_config(*audio),
            R"({"volume":100,"muted":false,"notificationSounds":true,"plugins":{"alpha":{"volume":5,"muted":true},"zeta":{"volume":7,"muted":false}}})");
  EXPECT_EQ(json::to_value_text(audio_config_to_value(AudioConfig{})),
            R"({"muted":false,"notificationSounds":true,"plugins":{},"volume":100})");
  EXPECT_EQ(serialize_settings_window_config(SettingsWindowConfig{}), R"({"width":960,"height":680,"x":null,"y":null})");
  EXPECT_EQ(serialize_rendering_mode("mode", RenderingMode::software), R"("mode":"software")");
}

TEST(ConfigSections, Equality) {
  LayoutConfig a, b;
  // The label counts as well as the id: two preferences for m1 differ until their labels match.
  a.monitor = MonitorPreference{"m1", "Left"};
  b.monitor = MonitorPreference{"m1", "Right"};
  EXPECT_FALSE(layout_config_eq(a, b));
  b.monitor->label = "Left";
  EXPECT_TRUE(layout_config_eq(a, b));
  // NaN is unequal to itself, so two layouts that both hold it compare as different even when all
  // else agrees.
  a.divider_ratio = b.divider_ratio = std::nan("");
  EXPECT_FALSE(layout_config_eq(a, b));

  // Separator style, repeated separators and a trailing one are ignored. Letter case and the
  // leading slash are not, as the latter tells an absolute path from a relative one.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } paths[] = {
      {R"(C:\Users\me\file.txt)", "C:/Users/me/file.txt", true},
      {"/home/me/dir/", "/home/me/dir", true},
      {"/home//me", "/home/me", true},
      {"/home/Me", "/home/me", false},
      {"/home/me", "home/me", false},
  };
  for (const auto& p : paths) EXPECT_EQ(shortcut_paths_eq(p.a, p.b), p.equal) << p.a << " vs " << p.b;

  ShortcutEntry e1;
  e1.id = "x";
  e1.path = "/a/b";
  ShortcutEntry e2 = e1;
  // With slashes for backslashes and the trailing one dropped this is /a/b again, so entry
  // equality has to go through the path comparison rather than compare the strings.
  e2.path = R"(\a\b\)";
  EXPECT_TRUE(shortcut_entry_eq(e1, e2));
  e2.label = "L";
  EXPECT_FALSE(shortcut_entry_eq(e1, e2));

  // m1 and m2 differ only in the order of their plugins, which must not matter; m3 changes a
  // single muted flag.
  auto m1 = read_audio_config(R"({"plugins":{"a":{},"b":{"volume":3}}})");
  auto m2 = read_audio_config(R"({"plugins":{"b":{"volume":3},"a":{}}})");
  auto m3 = read_audio_config(R"({"plugins":{"b":{"volume":3},"a":{"muted":true}}})");
  EXPECT_EQ(*m1, *m2);
  EXPECT_FALSE(*m1 == *m3);
}

TEST(ConfigSections, EffectivePluginVolume) {
  // The result is the product of master, plugin and requested volume, each taken as a percentage.
  // The last argument marks a notification sound.
  AudioConfig audio;
  audio.plugins["quiet"] = AudioLevel{50, false};
  audio.plugins["off"] = AudioLevel{80, true};
  EXPECT_EQ(effective_plugin_volume(audio, "none", 100, false), 1.0f);
  // A plugin without an entry adds no reduction, so 40 gives 0.4. EXPECT_EQ compares floats
  // exactly, so arithmetic reordered in a way that rounds differently would fail here.
  EXPECT_EQ(effective_plugin_volume(audio, "none", 40, false), 0.4f);
  EXPECT_EQ(effective_plugin_volume(audio, "off", 100, false), 0.0f);
  audio.volume = 50;
  // Master 0.5 times plugin 0.5 times requested 1.0 is 0.25.
  EXPECT_EQ(effective_plugin_volume(audio, "quiet", 100, false), 0.25f);
  EXPECT_EQ(effective_plugin_volume(audio, "none", 100, true), 0.5f);
  // Turning notification sounds off silences only the call that passes true; the same plugin keeps
  // its 0.25 for other sounds.
  audio.notification_sounds = false;
  EXPECT_EQ(effective_plugin_volume(audio, "quiet", 100, true), 0.0f);
  EXPECT_EQ(effective_plugin_volume(audio, "quiet", 100, false), 0.25f);
  audio.muted = true;
  EXPECT_EQ(effective_plugin_volume(audio, "none", 100, false), 0.0f);
}

}  // namespace
}  // namespace plivor::config
