/*
 * Ties the configuration structs to their JSON form. Each RecordOf specialization builds a table
 * that links JSON names to struct members, with their descriptions and the rules for absent and
 * null values. The functions after the tables hand a struct, a text or a JSON value to the json
 * helpers, which convert it. Sections such as layout can be converted on their own, and the root
 * record gathers them into the whole configuration. Nothing is kept between calls but the tables,
 * which are built on first use and then only read.
 */
#include "core/config/config_json.hpp"

#include "core/json/reader.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/text/utf8.hpp"

namespace plivor::json {

using namespace plivor::config;

namespace {
// Members with a default: absent takes it, null is a type error (never defaulted).
FieldOptions strict(std::string description = {}) {
  // Some members, such as tileChrome, pass no text; for that one the enum's own EnumNames
  // description still explains the type.
  FieldOptions o;
  o.null = Null::value;
  o.description = std::move(description);
  return o;
}
// An optional member written as null while empty; its default keyword is that null.
FieldOptions nullable_written(std::string description) {
  // Meant for members whose empty state says something: no monitor follows the primary display, no
  // x or y opens the window centered. Writing the null keeps the key in the output. Unlike strict,
  // this leaves the `null` option at its default, because a null written here must be readable
  // again.
  FieldOptions o;
  o.write_null = true;
  o.description = std::move(description);
  o.schema_default = SchemaDefault::keyword;
  return o;
}
// Sets only the text and leaves the handling of null, of writing and of the schema default as
// FieldOptions has it. The shortcut sources and label use it; a given entry leaves most of them
// unset.
FieldOptions described(std::string description) {
  FieldOptions o;
  o.description = std::move(description);
  return o;
}
}  // namespace

// Both members are required, unlike those of the other records here: a monitor choice without its
// id could not be matched to a display, and one without its label could not be shown while
// disconnected.
const Record<MonitorPreference>& RecordOf<MonitorPreference>::record() {
  // A function-local static: built by the first call, with the language guarding against two
  // threads building it at once. The returned reference stays valid until the program ends. The
  // other records follow the same pattern.
  static const Record<MonitorPreference> r =
      Record<MonitorPreference>("MonitorPreference")
          .required("id", &MonitorPreference::id)
          .required("label", &MonitorPreference::label)
          .describe("One user-selected physical display. `id` is platform-owned and opaque;\n"
                    "`label` is retained so a disconnected display remains recognizable.");
  return r;
}

// The ranges named in these texts, such as 400 to 2400 for maxWidth, are descriptions only; the
// record is given no bounds. Changing a limit means changing the check as well as the text.
// `monitor` is the one member here that may be null, since having no preferred display is a valid
// choice.
const Record<LayoutConfig>& RecordOf<LayoutConfig>::record() {
  static const Record<LayoutConfig> r =
      Record<LayoutConfig>("LayoutConfig")
          .optional("monitor", &LayoutConfig::monitor,
                    nullable_written("Preferred physical display; `None` follows the OS primary display."))
          .optional("position", &LayoutConfig::position, strict("Screen edge the bar docks to."))
          .optional("variant", &LayoutConfig::variant, strict("Zone arrangement: split, rows, or solo."))
          .optional("dividerRatio", &LayoutConfig::divider_ratio,
                    strict("Fraction of the bar width given to the first zone in `split`.\n"
                           "Validated to 0.15\u20130.85; consumers still clamp defensively."))
          .optional("primaryZone", &LayoutConfig::primary_zone,
                    strict("Main row in `rows`; the always-visible zone in `solo`."))
          .optional("width", &LayoutConfig::width, strict("Full-width strip or content-sized centered dock."))
          .optional("maxWidth", &LayoutConfig::max_width,
                    strict("Maximum width in pixels when `width` is `full`; zero means unlimited.\n"
                           "Validated to zero or 400\u20132400; consumers cap it to the active display."))
          .optional("margin", &LayoutConfig::margin,
                    strict("Gap between the bar and the screen edges, validated to 0\u201364 pixels."))
          .optional("behavior", &LayoutConfig::behavior, strict("Space reservation and auto-hide mode."))
          .optional("yieldToFullscreen", &LayoutConfig::yield_to_fullscreen,
                    strict("Let focused fullscreen applications cover the bar. Transient plivor\n"
                           "surfaces still elevate while they are open."))
          .describe("Bar layout: position, zone variant, and zone sizing.");
  return r;
}

// The tokens are handed over as a plain map from name to CSS text, and nothing here looks at the
// names or the values. A misspelled token is therefore read and kept like any other.
const Record<AppearanceConfig>& RecordOf<AppearanceConfig>::record() {
  static const Record<AppearanceConfig> r =
      Record<AppearanceConfig>("AppearanceConfig")
          .optional("barChrome", &AppearanceConfig::bar_chrome, strict("Outline + shadow of the bar surface."))
          .optional("tileChrome", &AppearanceConfig::tile_chrome, strict())
          .optional("shortcutAlign", &AppearanceConfig::shortcut_align,
                    strict("Alignment of the pinned shortcuts inside their zone."))
          .optional("pluginAlign", &AppearanceConfig::plugin_align,
                    strict("Alignment of the tile tiles inside their zone."))
          .optional("pluginAccent", &AppearanceConfig::plugin_accent,
                    strict("Whether a tile's manifest accent may override the theme accent."))
          .optional("tokens", &AppearanceConfig::tokens,
                    strict("Per-token theme overrides (`--pv-*` custom properties), applied by\n"
                           "the shell AFTER the active theme \u2014 the appearance sliders write\n"
                           "these. Values are plain CSS values; the shell sets them via CSSOM."))
          .describe("Global appearance settings.");
  return r;
}

// Each member is optional, so the record accepts an entry with no source or with several. The rule
// of exactly one source stands only in the description and has to be checked elsewhere.
const Record<ShortcutEntry>& RecordOf<ShortcutEntry>::record() {
  // Needs its own variable because strict sets only the null rule and the text, while this member
  // also changes its schema default.
  FieldOptions separator = strict("Visual divider in the shortcut zone; it has no launch source.");
  // A false separator is left out of every written form.
  separator.schema_default = SchemaDefault::omitted;
  // Takes the separator options on the first call only; later calls return the finished table.
  static const Record<ShortcutEntry> r =
      Record<ShortcutEntry>("ShortcutEntry")
          .optional("id", &ShortcutEntry::id, strict("Generated pin id (`sc-<hash>` for launchable entries)."))
          .optional("desktopId", &ShortcutEntry::desktop_id, described("XDG desktop-file id, e.g. `firefox.desktop`."))
          .optional("path", &ShortcutEntry::path,
                    described("Absolute path to an existing file or folder opened through the native\n"
                              "desktop association. Linux `.desktop` files keep their parsed app launch."))
          .optional("url", &ShortcutEntry::url, described("http(s) website opened in the system browser."))
          .optional("special", &ShortcutEntry::special,
                    described("Curated system item opened through the native platform adapter."))
          .optional("label", &ShortcutEntry::label,
                    described("Display label override; defaults to the app/path/system-item name or website host."))
          .optional("separator", &ShortcutEntry::separator, separator)
          .describe("One pinned shortcut or visual separator. Launchable entries carry exactly\n"
                    "one of `desktop_id`, `path`, `url` or `special`; separators carry none.");
  return r;
}

// An absent `pinned` keeps the struct's default list, while a null in its place is an error rather
// than an empty list. To clear the shortcuts, a file must hold an empty array.
const Record<ShortcutsConfig>& RecordOf<ShortcutsConfig>::record() {
  static const Record<ShortcutsConfig> r =
      Record<ShortcutsConfig>("ShortcutsConfig")
          .optional("pinned", &ShortcutsConfig::pinned, strict("Pinned shortcut entries in display order."))
          .optional("labels", &ShortcutsConfig::labels, strict("Label placement next to the shortcut icons."))
          .optional("iconSize", &ShortcutsConfig::icon_size, strict("Icon edge length in pixels, validated to 16\u201364."))
          .optional("labelSize", &ShortcutsConfig::label_size, strict("Label font size in pixels, validated to 9\u201316."))
          .describe("The pinned-shortcut zone configuration.");
  return r;
}

// Whether the effect runs and how it looks are separate members, so switching `enabled` off keeps
// the chosen scale and neighbor count for later.
const Record<HoverMagnify>& RecordOf<HoverMagnify>::record() {
  static const Record<HoverMagnify> r =
      Record<HoverMagnify>("HoverMagnify")
          .optional("enabled", &HoverMagnify::enabled, strict())
          .optional("scale", &HoverMagnify::scale, strict("Scale factor of the hovered icon, validated to 1.0\u20131.6."))
          .optional("neighbors", &HoverMagnify::neighbors,
                    strict("How many neighbor icons the fisheye falloff spans on each side,\n"
                           "validated to 0\u20133 (0 = only the hovered icon)."))
          .describe("Hover-magnify effect on shortcut icons (dock-style).");
  return r;
}

// `delayMs` carries its unit in the JSON name, because the file holds a bare number.
const Record<HoverPeek>& RecordOf<HoverPeek>::record() {
  static const Record<HoverPeek> r =
      Record<HoverPeek>("HoverPeek")
          .optional("enabled", &HoverPeek::enabled, strict())
          .optional("delayMs", &HoverPeek::delay_ms, strict("Delay before opening, validated to 100\u20132000 milliseconds."))
          .describe("Read-only flyout preview shown after hovering a tile tile.");
  return r;
}

// Both members are objects with records of their own. Leaving out hoverPeek keeps that struct's
// defaults, and setting one effect does not require naming the other.
const Record<EffectsConfig>& RecordOf<EffectsConfig>::record() {
  static const Record<EffectsConfig> r = Record<EffectsConfig>("EffectsConfig")
                                             .optional("hoverMagnify", &EffectsConfig::hover_magnify, strict())
                                             .optional("hoverPeek", &EffectsConfig::hover_peek, strict())
                                             .describe("Visual effects settings.");
  return r;
}

// Stacking and enabling apply to all plugin popups together; whether a popup makes a sound is
// decided by the audio section instead.
const Record<PopupsConfig>& RecordOf<PopupsConfig>::record() {
  static const Record<PopupsConfig> r =
      Record<PopupsConfig>("PopupsConfig")
          .optional("enabled", &PopupsConfig::enabled, strict())
          .optional("position", &PopupsConfig::position, strict("Where the popup stack docks on screen."))
          .describe("Plugin popup settings.");
  return r;
}

// A level may be given in part: {"muted": true} keeps the volume at 100, so the plugin returns to
// full level once unmuted.
const Record<AudioLevel>& RecordOf<AudioLevel>::record() {
  static const Record<AudioLevel> r = Record<AudioLevel>("AudioLevel")
                                          .optional("volume", &AudioLevel::volume, strict())
                                          .optional("muted", &AudioLevel::muted, strict());
  return r;
}

// `plugins` holds only plugins with a level of their own. One that is not listed plays as if at
// volume 100 and unmuted, so its gain depends on the global volume and the requested one.
const Record<AudioConfig>& RecordOf<AudioConfig>::record() {
  static const Record<AudioConfig> r = Record<AudioConfig>("AudioConfig")
                                           .optional("volume", &AudioConfig::volume, strict())
                                           .optional("muted", &AudioConfig::muted, strict())
                                           .optional("notificationSounds", &AudioConfig::notification_sounds, strict())
                                           .optional("plugins", &AudioConfig::plugins, strict());
  return r;
}

// These values are read at startup, so writing a new port here does not move a server that is
// already running.
const Record<McpConfig>& RecordOf<McpConfig>::record() {
  static const Record<McpConfig> r =
      Record<McpConfig>("McpConfig")
          .optional("enabled", &McpConfig::enabled,
                    strict("Serve the MCP endpoint (`http://127.0.0.1:<port>/mcp`) at startup."))
          .optional("port", &McpConfig::port, strict("TCP port on 127.0.0.1."))
          .describe("Settings of the embedded MCP server. Changing them requires an app\n"
                    "restart; the server binds once at startup.");
  return r;
}

// The size always has a value, while the position may be unknown. Until the user has placed the
// window, x and y are written as null rather than as 0, which would be a real spot in the corner
// of the screen.
const Record<SettingsWindowConfig>& RecordOf<SettingsWindowConfig>::record() {
  static const Record<SettingsWindowConfig> r =
      Record<SettingsWindowConfig>("SettingsWindowConfig")
          .optional("width", &SettingsWindowConfig::width, strict("Window width in CSS pixels."))
          .optional("height", &SettingsWindowConfig::height, strict("Window height in CSS pixels."))
          .optional("x", &SettingsWindowConfig::x,
                    nullable_written("Screen x of the window's top-left corner, in CSS pixels."))
          .optional("y", &SettingsWindowConfig::y,
                    nullable_written("Screen y of the window's top-left corner, in CSS pixels."))
          .describe("Last user-selected geometry of the settings window, in logical (CSS)\n"
                    "pixels. The window is placed at `x`/`y` only while that spot is still\n"
                    "reachable on the active monitor; otherwise, and whenever they are `None`,\n"
                    "it opens centered.");
  return r;
}

// The root of the file. Every member is optional, so `{}` reads as the full default configuration
// and files written before a member existed still load. A new member must be optional too, or
// those files would be refused. Mind the two kinds of id: pluginOrder and pluginsHidden hold tile
// ids, while pluginsDeactivated and the keys of `plugins` are plugin ids.
const Record<PlivorConfig>& RecordOf<PlivorConfig>::record() {
  static const Record<PlivorConfig> r =
      Record<PlivorConfig>("PlivorConfig")
          .optional("layout", &PlivorConfig::layout,
                    strict("Bar layout: position (top|bottom), zone variant, and zone sizing."))
          .optional("zOrder", &PlivorConfig::z_order,
                    strict("Stacking: bar above everything (\"top\") or behind all windows (\"bottom\")."))
          .optional("language", &PlivorConfig::language, strict("UI language code, e.g. `\"en\"` or `\"de\"`."))
          .optional("theme", &PlivorConfig::theme,
                    strict("Active theme name: `\"default\"` (bundled) or the stem of a drop-in\n"
                           "file in [`PlivorPaths::themes_dir`]."))
          .optional("themeExportDir", &PlivorConfig::theme_export_dir,
                    strict("Where `export_theme` writes theme files. Empty (the default) means\n"
                           "`themes_dir()/export`; otherwise an absolute path (`~/` expands)."))
          .optional("appearance", &PlivorConfig::appearance, strict("Global plugin-tile appearance."))
          .optional("pluginOrder", &PlivorConfig::plugin_order,
                    strict("Explicit tile order (tile ids, listed first); tiles not listed\n"
                           "follow in registration order. Empty = natural registration order."))
          .optional("pluginsHidden", &PlivorConfig::plugins_hidden,
                    strict("Tile ids hidden from the bar (they stay registered and orderable).\n"
                           "This is HIDING: the plugin behind the tile keeps running and may\n"
                           "still push popups."))
          .optional("pluginsDeactivated", &PlivorConfig::plugins_deactivated,
                    strict("Plugin ids that must not run. The supervisor stops them and never\n"
                           "starts them again \u2014 not at boot and not when the folder watcher sees\n"
                           "a write. Folder, data and settings are kept, so this is reversible."))
          .optional("shortcuts", &PlivorConfig::shortcuts, strict("Pinned application shortcuts (dock zone)."))
          .optional("effects", &PlivorConfig::effects, strict("Visual effects (hover magnify and flyout peek)."))
          .optional("popups", &PlivorConfig::popups, strict("Plugin popup notifications."))
          .optional("audio", &PlivorConfig::audio, strict())
          .optional("mcp", &PlivorConfig::mcp, strict("Embedded MCP server settings."))
          .optional("autostartInitialized", &PlivorConfig::autostart_initialized,
                    strict("The one-time default autostart attempt has been claimed. The OS owns\n"
                           "the actual enabled state; this is not a settable user preference."))
          .optional("rendering", &PlivorConfig::rendering, strict("How the Linux webview renders (restart required)."))
          .optional("settingsWindow", &PlivorConfig::settings_window, strict("Persisted settings-panel dimensions."))
          .optional("plugins", &PlivorConfig::plugins,
                    strict("Per-plugin settings, keyed by stable plugin id. The values belong to\n"
                           "the plugins (free-form JSON); the core only persists them."))
          .describe("Persistent user configuration, stored at [`PlivorPaths::config_file`].");
  return r;
}

}  // namespace plivor::json

namespace plivor::config {

namespace {

// Goes through the ordered form and then into nlohmann::json, whose objects sort their keys. The
// member order is lost on the way, which suits comparing and patching; text meant for people
// should come from config_file_text instead.
template <class T>
nlohmann::json value_of(const T& record) {
  return json::to_plain(json::to_ordered(record));
}

// Writes one `"key":value` member for a caller that places it inside a larger object. T need not
// be a record: a map and an enum are passed in below.
template <class T>
std::string member_compact(std::string_view key, const T& record) {
  // Wrapping the value in a one-member object leaves the quoting of the key and the colon to the
  // JSON writer.
  nlohmann::ordered_json wrapper = nlohmann::ordered_json::object();
  wrapper[std::string(key)] = json::to_ordered(record);
  std::string text = json::to_compact(wrapper);
  // {"layout":{"margin":8}} becomes "layout":{"margin":8}. This relies on the compact form
  // starting and ending with the brace, with no space or newline around it.
  return text.substr(1, text.size() - 2);  // the member without the surrounding braces
}

}  // namespace

// Adds no check of its own to what the record demands, so a success means that the shape and types
// fit, not that each number lies within its described range.
std::expected<PlivorConfig, json::Error> parse_config_bytes(std::string_view text) {
  return json::from_text<PlivorConfig>(text);
}
// For JSON that is already parsed. Its objects hold each key once, so a key repeated in the source
// text can no longer be noticed here.
std::expected<PlivorConfig, json::Error> config_from_value(const nlohmann::json& value) {
  return json::from_value<PlivorConfig>(value);
}
// The result has sorted keys and suits lookups and changes by key; config_from_value is the way
// back.
nlohmann::json config_to_value(const PlivorConfig& config) { return value_of(config); }
// The text for the file on disk, written straight from the struct and not by way of
// config_to_value.
std::string config_file_text(const PlivorConfig& config) { return json::file_text(config); }

// Expects the bare object of the section, without the "layout" key around it. The output of
// serialize_layout_config has that key and no outer braces, so it cannot be passed back here as it
// is.
std::expected<LayoutConfig, json::Error> read_layout_config(std::string_view text) {
  return json::from_text<LayoutConfig>(text);
}
std::expected<LayoutConfig, json::Error> layout_config_from_value(const nlohmann::json& value) {
  return json::from_value<LayoutConfig>(value);
}
nlohmann::json layout_config_to_value(const LayoutConfig& layout) { return value_of(layout); }

// The same pair of readers as for the layout: this one takes text, the next one a parsed value,
// and both report a misfit as a json::Error instead of throwing away the details.
std::expected<AppearanceConfig, json::Error> read_appearance_config(std::string_view text) {
  return json::from_text<AppearanceConfig>(text);
}
std::expected<AppearanceConfig, json::Error> appearance_config_from_value(const nlohmann::json& value) {
  return json::from_value<AppearanceConfig>(value);
}
nlohmann::json appearance_config_to_value(const AppearanceConfig& appearance) { return value_of(appearance); }
// A complete object without a key, unlike the member form that serialize_layout_config returns, so
// read_appearance_config can take it back.
std::string appearance_config_compact(const AppearanceConfig& appearance) { return json::compact_text(appearance); }

// Takes the whole section with its sizes and label placement, not a bare array of entries.
std::expected<ShortcutsConfig, json::Error> read_shortcuts_config(std::string_view text) {
  return json::from_text<ShortcutsConfig>(text);
}
std::expected<ShortcutsConfig, json::Error> shortcuts_config_from_value(const nlohmann::json& value) {
  return json::from_value<ShortcutsConfig>(value);
}
nlohmann::json shortcuts_config_to_value(const ShortcutsConfig& shortcuts) { return value_of(shortcuts); }
// One entry as a complete object; a false separator does not appear in it.
std::string shortcut_entry_compact(const ShortcutEntry& entry) { return json::compact_text(entry); }

// An empty list gives an empty array. The first entry with a bad path fails the whole call, and
// the entries already converted are discarded, so the caller never gets a partial list.
std::expected<nlohmann::ordered_json, std::string> write_shortcut_entries(const std::vector<ShortcutEntry>& entries) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& entry : entries) {
    // JSON text has to be UTF-8, but a Linux file name may hold other bytes. The check comes
    // before the conversion so that such a path is reported and not written in an altered form.
    if (entry.path && !text::is_valid_utf8(*entry.path)) return std::unexpected(std::string(invalid_path_text));
    out.push_back(json::to_ordered(entry));
  }
  return out;
}

// Takes the object that stands under "effects", so hoverMagnify and hoverPeek are its top-level
// keys.
std::expected<EffectsConfig, json::Error> read_effects_config(std::string_view text) {
  return json::from_text<EffectsConfig>(text);
}
std::expected<EffectsConfig, json::Error> effects_config_from_value(const nlohmann::json& value) {
  return json::from_value<EffectsConfig>(value);
}
nlohmann::json effects_config_to_value(const EffectsConfig& effects) { return value_of(effects); }
std::expected<PopupsConfig, json::Error> read_popups_config(std::string_view text) {
  return json::from_text<PopupsConfig>(text);
}
std::expected<PopupsConfig, json::Error> popups_config_from_value(const nlohmann::json& value) {
  return json::from_value<PopupsConfig>(value);
}
nlohmann::json popups_config_to_value(const PopupsConfig& popups) { return value_of(popups); }
// The one section reader here whose serialize function returns matching text:
// serialize_audio_config writes the bare object that this reads.
std::expected<AudioConfig, json::Error> read_audio_config(std::string_view text) {
  return json::from_text<AudioConfig>(text);
}
std::expected<AudioConfig, json::Error> audio_config_from_value(const nlohmann::json& value) {
  return json::from_value<AudioConfig>(value);
}
nlohmann::json audio_config_to_value(const AudioConfig& audio) { return value_of(audio); }

// Returns a member and not a document: the text is valid JSON only once it stands between braces.
// The effects and popups versions do the same under their own keys.
std::string serialize_layout_config(const LayoutConfig& layout) { return member_compact("layout", layout); }
std::string serialize_effects_config(const EffectsConfig& effects) { return member_compact("effects", effects); }
std::string serialize_popups_config(const PopupsConfig& popups) { return member_compact("popups", popups); }
// A complete object, in contrast to the three functions above; a caller that wants it as a member
// has to add the "audio" key.
std::string serialize_audio_config(const AudioConfig& audio) { return json::compact_text(audio); }
// Also a complete object. While no position is stored, its x and y appear as null.
std::string serialize_settings_window_config(const SettingsWindowConfig& window) {
  return json::compact_text(window);
}
// Covers the whole map under a single "plugins" key, so putting it into a document replaces the
// settings of all plugins and not just those of one.
std::string serialize_plugin_settings_field(const std::map<std::string, nlohmann::json>& plugins) {
  return member_compact("plugins", plugins);
}
// The caller supplies the key here, while the functions above fix theirs, so the same mode can be
// written under different names.
std::string serialize_rendering_mode(std::string_view key, RenderingMode mode) { return member_compact(key, mode); }

}  // namespace plivor::config
