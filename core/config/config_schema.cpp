#include "core/config/config_schema.hpp"

#include <array>
#include <vector>

#include "core/config/config_json.hpp"
#include "core/config/model.hpp"
#include "core/json/record.hpp"

namespace plivor::config {

using nlohmann::json;
using schema::Generator;
using schema::RecordSchema;

namespace {

template <class E>
json plain_enum(std::string_view description) {
  std::vector<std::string_view> names = plivor::json::detail::enum_names<E>();
  return schema::string_enum(names, description);
}

json monitor_preference(Generator&) {
  return RecordSchema()
      .member("id", schema::string_schema())
      .member("label", schema::string_schema())
      .finish("One user-selected physical display. `id` is platform-owned and opaque;\n"
              "`label` is retained so a disconnected display remains recognizable.");
}

json bar_position(Generator&) { return plain_enum<BarPosition>("Screen edge the bar occupies."); }
json zone_kind(Generator&) {
  return plain_enum<ZoneKind>("Which zone is the primary one (relevant for `rows` and `solo`).");
}
json bar_variant(Generator&) {
  static constexpr std::array<schema::EnumValueText, 3> values{{
      {"split", "One row, both zones side by side with a draggable divider."},
      {"rows", "Two stacked rows, one zone each."},
      {"solo", "Only the primary zone is visible; the other slides out on demand."},
  }};
  return schema::described_enum(values, "How the shortcut and tile zones share the bar.");
}
json bar_width(Generator&) {
  static constexpr std::array<schema::EnumValueText, 2> values{{
      {"full", "Spans the whole screen edge (classic taskbar)."},
      {"auto", "Shrinks to its content and floats centered \u2014 the dock look."},
  }};
  return schema::described_enum(values, "Horizontal extent of the bar.");
}
json layout_behavior(Generator&) {
  static constexpr std::array<schema::EnumValueText, 3> values{{
      {"reserve", "Reserve screen space so normal windows do not overlap the bar."},
      {"float", "Do not reserve screen space; stacking follows `zOrder`."},
      {"autohide", "Do not reserve screen space and reveal the bar above ordinary windows."},
  }};
  return schema::described_enum(values, "How the bar interacts with other windows and the docked screen edge.");
}
json z_order(Generator&) {
  static constexpr std::array<schema::EnumValueText, 2> values{{
      {"top", "Bar stays above all windows (default)."},
      {"bottom", "Bar lies behind all windows, below ordinary windows."},
  }};
  return schema::described_enum(values, "Stacking behaviour of the bar window relative to other windows.");
}

json layout_config(Generator& g) {
  const json d = layout_config_to_value(LayoutConfig{});
  return RecordSchema()
      .member("monitor", schema::ref_or_null(g.reference("MonitorPreference", monitor_preference)),
              "Preferred physical display; `None` follows the OS primary display.", d["monitor"])
      .member("position", g.reference("BarPosition", bar_position), "Screen edge the bar docks to.", d["position"])
      .member("variant", g.reference("BarVariant", bar_variant), "Zone arrangement: split, rows, or solo.", d["variant"])
      .member("dividerRatio", schema::double_schema(),
              "Fraction of the bar width given to the first zone in `split`.\n"
              "Validated to 0.15\u20130.85; consumers still clamp defensively.",
              d["dividerRatio"])
      .member("primaryZone", g.reference("ZoneKind", zone_kind), "Main row in `rows`; the always-visible zone in `solo`.",
              d["primaryZone"])
      .member("width", g.reference("BarWidth", bar_width), "Full-width strip or content-sized centered dock.", d["width"])
      .member("maxWidth", schema::uint32_schema(),
              "Maximum width in pixels when `width` is `full`; zero means unlimited.\n"
              "Validated to zero or 400\u20132400; consumers cap it to the active display.",
              d["maxWidth"])
      .member("margin", schema::uint32_schema(), "Gap between the bar and the screen edges, validated to 0\u201364 pixels.",
              d["margin"])
      .member("behavior", g.reference("LayoutBehavior", layout_behavior), "Space reservation and auto-hide mode.",
              d["behavior"])
      .member("yieldToFullscreen", schema::boolean_schema(),
              "Let focused fullscreen applications cover the bar. Transient plivor\n"
              "surfaces still elevate while they are open.",
              d["yieldToFullscreen"])
      .finish("Bar layout: position, zone variant, and zone sizing.");
}

json bar_chrome(Generator&) {
  return plain_enum<BarChrome>(
      "Chrome of the bar surface itself. `Flat` drops the outline AND the drop\n"
      "shadow \u2014 the inset highlights inside the shadow would otherwise stay\n"
      "behind as a visible hairline, so a \"no border\" that keeps them is not a\n"
      "flat design. The background and its opacity are unaffected.");
}
json tile_chrome(Generator&) { return plain_enum<TileChrome>("Background chrome used for tile tiles."); }
json zone_align(Generator&) { return plain_enum<ZoneAlign>("Horizontal alignment of the tiles inside a bar zone."); }
json plugin_accent(Generator&) {
  return plain_enum<PluginAccent>(
      "Whose accent a plugin's tile, flyout and popup use. `Theme` keeps every\n"
      "plugin on the active theme's `--pv-accent`; `Plugin` lets a tile's\n"
      "manifest `accent`/`accent2`/`accentFg` override it.");
}

json appearance_config(Generator& g) {
  const json d = appearance_config_to_value(AppearanceConfig{});
  return RecordSchema()
      .member("barChrome", g.reference("BarChrome", bar_chrome), "Outline + shadow of the bar surface.", d["barChrome"])
      .member("tileChrome", g.reference("TileChrome", tile_chrome), {}, d["tileChrome"])
      .member("shortcutAlign", g.reference("ZoneAlign", zone_align), "Alignment of the pinned shortcuts inside their zone.",
              d["shortcutAlign"])
      .member("pluginAlign", g.reference("ZoneAlign", zone_align), "Alignment of the tile tiles inside their zone.",
              d["pluginAlign"])
      .member("pluginAccent", g.reference("PluginAccent", plugin_accent),
              "Whether a tile's manifest accent may override the theme accent.", d["pluginAccent"])
      .member("tokens", schema::map_of(schema::string_schema()),
              "Per-token theme overrides (`--pv-*` custom properties), applied by\n"
              "the shell AFTER the active theme \u2014 the appearance sliders write\n"
              "these. Values are plain CSS values; the shell sets them via CSSOM.",
              d["tokens"])
      .finish("Global appearance settings.");
}

json label_mode(Generator&) { return plain_enum<LabelMode>("Where a shortcut's text label is rendered relative to its icon."); }
json special_shortcut(Generator&) {
  return plain_enum<SpecialShortcut>("A platform-neutral special item exposed by the shortcut zone.");
}

json shortcut_entry(Generator& g) {
  const auto nullable_string = schema::or_null(schema::string_schema());
  return RecordSchema()
      .member("id", schema::string_schema(), "Generated pin id (`sc-<hash>` for launchable entries).", json(""))
      .member("desktopId", nullable_string, "XDG desktop-file id, e.g. `firefox.desktop`.", std::nullopt, true)
      .member("path", nullable_string,
              "Absolute path to an existing file or folder opened through the native\n"
              "desktop association. Linux `.desktop` files keep their parsed app launch.",
              std::nullopt, true)
      .member("url", nullable_string, "http(s) website opened in the system browser.", std::nullopt, true)
      .member("special", schema::ref_or_null(g.reference("SpecialShortcut", special_shortcut)),
              "Curated system item opened through the native platform adapter.", std::nullopt, true)
      .member("label", nullable_string,
              "Display label override; defaults to the app/path/system-item name or website host.", std::nullopt, true)
      .member("separator", schema::boolean_schema(), "Visual divider in the shortcut zone; it has no launch source.",
              std::nullopt, true)
      .finish("One pinned shortcut or visual separator. Launchable entries carry exactly\n"
              "one of `desktop_id`, `path`, `url` or `special`; separators carry none.");
}

json shortcuts_config(Generator& g) {
  const json d = shortcuts_config_to_value(ShortcutsConfig{});
  return RecordSchema()
      .member("pinned", schema::array_of(g.reference("ShortcutEntry", shortcut_entry)),
              "Pinned shortcut entries in display order.", d["pinned"])
      .member("labels", g.reference("LabelMode", label_mode), "Label placement next to the shortcut icons.", d["labels"])
      .member("iconSize", schema::uint32_schema(), "Icon edge length in pixels, validated to 16\u201364.", d["iconSize"])
      .member("labelSize", schema::uint32_schema(), "Label font size in pixels, validated to 9\u201316.", d["labelSize"])
      .finish("The pinned-shortcut zone configuration.");
}

json hover_magnify(Generator&) {
  const json d = effects_config_to_value(EffectsConfig{})["hoverMagnify"];
  return RecordSchema()
      .member("enabled", schema::boolean_schema(), {}, d["enabled"])
      .member("scale", schema::double_schema(), "Scale factor of the hovered icon, validated to 1.0\u20131.6.", d["scale"])
      .member("neighbors", schema::uint32_schema(),
              "How many neighbor icons the fisheye falloff spans on each side,\n"
              "validated to 0\u20133 (0 = only the hovered icon).",
              d["neighbors"])
      .finish("Hover-magnify effect on shortcut icons (dock-style).");
}

json hover_peek(Generator&) {
  const json d = effects_config_to_value(EffectsConfig{})["hoverPeek"];
  return RecordSchema()
      .member("enabled", schema::boolean_schema(), {}, d["enabled"])
      .member("delayMs", schema::uint32_schema(), "Delay before opening, validated to 100\u20132000 milliseconds.",
              d["delayMs"])
      .finish("Read-only flyout preview shown after hovering a tile tile.");
}

json effects_config(Generator& g) {
  const json d = effects_config_to_value(EffectsConfig{});
  return RecordSchema()
      .member("hoverMagnify", g.reference("HoverMagnify", hover_magnify), {}, d["hoverMagnify"])
      .member("hoverPeek", g.reference("HoverPeek", hover_peek), {}, d["hoverPeek"])
      .finish("Visual effects settings.");
}

json popup_position(Generator&) {
  return plain_enum<PopupPosition>("Screen corner/edge where proactive plugin popups stack up.");
}

json popups_config(Generator& g) {
  const json d = popups_config_to_value(PopupsConfig{});
  return RecordSchema()
      .member("enabled", schema::boolean_schema(), {}, d["enabled"])
      .member("position", g.reference("PopupPosition", popup_position), "Where the popup stack docks on screen.",
              d["position"])
      .finish("Plugin popup settings.");
}

json audio_level(Generator&) {
  return RecordSchema()
      .member("volume", schema::uint8_schema(), {}, json(100))
      .member("muted", schema::boolean_schema(), {}, json(false))
      .finish();
}

json audio_config(Generator& g) {
  const json d = audio_config_to_value(AudioConfig{});
  return RecordSchema()
      .member("volume", schema::uint8_schema(), {}, d["volume"])
      .member("muted", schema::boolean_schema(), {}, d["muted"])
      .member("notificationSounds", schema::boolean_schema(), {}, d["notificationSounds"])
      .member("plugins", schema::map_of(g.reference("AudioLevel", audio_level)), {}, d["plugins"])
      .finish();
}

json mcp_config(Generator&) {
  return RecordSchema()
      .member("enabled", schema::boolean_schema(), "Serve the MCP endpoint (`http://127.0.0.1:<port>/mcp`) at startup.",
              json(true))
      .member("port", schema::uint16_schema(), "TCP port on 127.0.0.1.", json(7627))
      .finish("Settings of the embedded MCP server. Changing them requires an app\n"
              "restart; the server binds once at startup.");
}

json rendering_mode(Generator&) {
  static constexpr std::array<schema::EnumValueText, 3> values{{
      {"auto", "Use native graphics when a DRM render node exists, otherwise Mesa\nsoftware rendering."},
      {"native", "Leave WebKit's renderer selection untouched."},
      {"software", "Force Mesa CPU rendering even when a GPU exists."},
  }};
  return schema::described_enum(values,
                                "How the Linux webview is rendered. The choice is read before GTK starts,\n"
                                "so changes take effect after an app restart. Other platforms ignore it.");
}

json settings_window_config(Generator&) {
  const auto nullable_int = schema::or_null(schema::int32_schema());
  return RecordSchema()
      .member("width", schema::uint32_schema(), "Window width in CSS pixels.", json(960))
      .member("height", schema::uint32_schema(), "Window height in CSS pixels.", json(680))
      .member("x", nullable_int, "Screen x of the window's top-left corner, in CSS pixels.", json(nullptr))
      .member("y", nullable_int, "Screen y of the window's top-left corner, in CSS pixels.", json(nullptr))
      .finish("Last user-selected geometry of the settings window, in logical (CSS)\n"
              "pixels. The window is placed at `x`/`y` only while that spot is still\n"
              "reachable on the active monitor; otherwise, and whenever they are `None`,\n"
              "it opens centered.");
}

}  // namespace

json config_json_schema(Generator& g) {
  const json d = config_to_value(PlivorConfig::defaults());
  return RecordSchema()
      .member("layout", g.reference("LayoutConfig", layout_config),
              "Bar layout: position (top|bottom), zone variant, and zone sizing.", d["layout"])
      .member("zOrder", g.reference("ZOrder", z_order),
              "Stacking: bar above everything (\"top\") or behind all windows (\"bottom\").", d["zOrder"])
      .member("language", schema::string_schema(), "UI language code, e.g. `\"en\"` or `\"de\"`.", d["language"])
      .member("theme", schema::string_schema(),
              "Active theme name: `\"default\"` (bundled) or the stem of a drop-in\n"
              "file in [`PlivorPaths::themes_dir`].",
              d["theme"])
      .member("themeExportDir", schema::string_schema(),
              "Where `export_theme` writes theme files. Empty (the default) means\n"
              "`themes_dir()/export`; otherwise an absolute path (`~/` expands).",
              d["themeExportDir"])
      .member("appearance", g.reference("AppearanceConfig", appearance_config), "Global plugin-tile appearance.",
              d["appearance"])
      .member("pluginOrder", schema::array_of(schema::string_schema()),
              "Explicit tile order (tile ids, listed first); tiles not listed\n"
              "follow in registration order. Empty = natural registration order.",
              d["pluginOrder"])
      .member("pluginsHidden", schema::array_of(schema::string_schema()),
              "Tile ids hidden from the bar (they stay registered and orderable).\n"
              "This is HIDING: the plugin behind the tile keeps running and may\n"
              "still push popups.",
              d["pluginsHidden"])
      .member("pluginsDeactivated", schema::array_of(schema::string_schema()),
              "Plugin ids that must not run. The supervisor stops them and never\n"
              "starts them again \u2014 not at boot and not when the folder watcher sees\n"
              "a write. Folder, data and settings are kept, so this is reversible.",
              d["pluginsDeactivated"])
      .member("shortcuts", g.reference("ShortcutsConfig", shortcuts_config), "Pinned application shortcuts (dock zone).",
              d["shortcuts"])
      .member("effects", g.reference("EffectsConfig", effects_config), "Visual effects (hover magnify and flyout peek).",
              d["effects"])
      .member("popups", g.reference("PopupsConfig", popups_config), "Plugin popup notifications.", d["popups"])
      .member("audio", g.reference("AudioConfig", audio_config), {}, d["audio"])
      .member("mcp", g.reference("McpConfig", mcp_config), "Embedded MCP server settings.", d["mcp"])
      .member("autostartInitialized", schema::boolean_schema(),
              "The one-time default autostart attempt has been claimed. The OS owns\n"
              "the actual enabled state; this is not a settable user preference.",
              d["autostartInitialized"])
      .member("rendering", g.reference("RenderingMode", rendering_mode), "How the Linux webview renders (restart required).",
              d["rendering"])
      .member("settingsWindow", g.reference("SettingsWindowConfig", settings_window_config),
              "Persisted settings-panel dimensions.", d["settingsWindow"])
      .member("plugins", schema::map_of_any(),
              "Per-plugin settings, keyed by stable plugin id. The values belong to\n"
              "the plugins (free-form JSON); the core only persists them.",
              d["plugins"])
      .finish("Persistent user configuration, stored at [`PlivorPaths::config_file`].");
}

json config_schema_document() {
  Generator generator;
  return generator.root_schema("PlivorConfig", config_json_schema);
}

}  // namespace plivor::config
