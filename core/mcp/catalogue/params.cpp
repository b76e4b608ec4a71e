/*
 * Describes the arguments of the tools that change or inspect plugins, the bar, settings, themes
 * and shortcuts, one record per argument struct. A record ties each JSON name to its member and
 * carries the text and schema published for it; each is built on the first call of its accessor
 * and shared from then on. Most rules about values, such as allowed names, ranges and fields that
 * exclude each other, stand in the descriptions alone, so a value that fits a record may still be
 * one the tool refuses. Two theme fields go further and use a reader of their own that takes any
 * JSON.
 */
#include "core/mcp/catalogue/params.hpp"

namespace plivor::json {

using namespace mcp;

namespace {

// Shared by the two records below that take a plugin's `id`, so an edit here changes the published
// schema of both.
constexpr const char* plugin_id_text = "Plugin id (`[a-z0-9-]`), as listed by `plugin_list`.";

// Any JSON value as it came, null being none; published with the form the field names alone, so
// the schema keeps saying what the tool expects while the tool itself judges the value.
Record<ThemeWriteParams>::Reader raw_value_or_none(std::optional<nlohmann::json> ThemeWriteParams::*member) {
  // The lambda copies the member pointer, so it stays usable after this function returns and one
  // body serves both `settings` and `meta`.
  return [member](ThemeWriteParams& params, const Node& node) -> Status {
    // A null leaves the member as it was, which is empty in a fresh struct, so `"meta": null` and
    // a missing `meta` look the same to the tool. Other values are stored whatever their type:
    // `"settings": "flat"` arrives as a JSON string.
    if (!node.is_null()) params.*member = node.to_value();
    // The default status is returned on both paths, so this reader never rejects an argument; a
    // wrong type is for the tool to report.
    return {};
  };
}

}  // namespace

// `tile` is the id local to the plugin, unlike the `tileId` of the visibility record: for tile
// `weather` of plugin `hello`, this one takes `weather` and that one `plugin:hello:weather`.
const Record<PluginActionParams>& RecordOf<PluginActionParams>::record() {
  // `value` is published under a schema for any JSON value, because its form is up to the plugin's
  // handler. Designated initializers have to follow the order in which the options are declared,
  // so a new option cannot be put just anywhere in the braces.
  static const Record<PluginActionParams> r =
      Record<PluginActionParams>("PluginActionParams")
          .required("id", &PluginActionParams::id, {.description = plugin_id_text})
          .required("tile", &PluginActionParams::tile,
                    {.description = "Manifest-local tile id, e.g. `weather`; do not use the shell's\n"
                                    "`plugin:<pluginId>:<tileId>` registry id."})
          .required("action", &PluginActionParams::action,
                    {.description = "Action name handled by `@app.on_action`, exactly as written in\n"
                                    "`data-action` or a context-menu entry."})
          .optional("value", &PluginActionParams::value,
                    {.description = "Optional real JSON payload delivered as the handler's `value`\n"
                                    "argument; never a JSON-encoded string.",
                     .schema = any_json_value_schema(),
                     .schema_default = SchemaDefault::keyword})
          .ignore_unknown();
  return r;
}

// Works on the whole plugin, so it is keyed by plugin id and affects all of its tiles, whereas
// visibility is set for one tile at a time.
const Record<PluginSetActiveParams>& RecordOf<PluginSetActiveParams>::record() {
  static const Record<PluginSetActiveParams> r =
      Record<PluginSetActiveParams>("PluginSetActiveParams")
          .required("id", &PluginSetActiveParams::id, {.description = plugin_id_text})
          .required("active", &PluginSetActiveParams::active,
                    {.description = "`false` stops the process and keeps it stopped across restarts;\n"
                                    "`true` starts it again. Nothing is deleted either way."})
          .ignore_unknown();
  return r;
}

// Keyed by the full tile id, so a plugin with two tiles can have one hidden and the other shown.
const Record<PluginSetVisibleParams>& RecordOf<PluginSetVisibleParams>::record() {
  static const Record<PluginSetVisibleParams> r =
      Record<PluginSetVisibleParams>("PluginSetVisibleParams")
          .required("tileId", &PluginSetVisibleParams::tile_id,
                    {.description = "Tile id, always `plugin:<pluginId>:<tileId>`."})
          .required("visible", &PluginSetVisibleParams::visible,
                    {.description = "`false` takes the tile off the bar while its plugin keeps running;\n"
                                    "`true` shows it again."})
          .ignore_unknown();
  return r;
}

// The edges are neither listed nor checked in this record; any limit on them lies in the type of
// `position`.
const Record<BarSetPositionParams>& RecordOf<BarSetPositionParams>::record() {
  static const Record<BarSetPositionParams> r =
      Record<BarSetPositionParams>("BarSetPositionParams")
          .required("position", &BarSetPositionParams::position, {.description = "Screen edge to occupy."})
          .ignore_unknown();
  return r;
}

// An empty `path` stands for the whole config, so it has to be told apart from a path that was
// given but leads nowhere.
const Record<SettingsGetParams>& RecordOf<SettingsGetParams>::record() {
  static const Record<SettingsGetParams> r =
      Record<SettingsGetParams>("SettingsGetParams")
          .optional("path", &SettingsGetParams::path,
                    {.description = "Dotted path into the config, e.g. `layout.position` or\n"
                                    "`plugins.hello.city`; omit for the whole config."})
          .ignore_unknown();
  return r;
}

// `value` takes any JSON type, so the schema cannot catch a value that was encoded twice: `true`
// and `"true"` both fit, but the second is a string. The list of first segments is text only; for
// `layout.position` the segment meant is `layout`. If the set of writable segments changes, this
// list has to be edited by hand.
const Record<SettingsSetParams>& RecordOf<SettingsSetParams>::record() {
  static const Record<SettingsSetParams> r =
      Record<SettingsSetParams>("SettingsSetParams")
          .required("path", &SettingsSetParams::path,
                    {.description = "Dotted path; the first segment must be one of zOrder, language,\n"
                                    "theme, pluginOrder, plugins, mcp, rendering, layout, shortcuts,\n"
                                    "pluginsHidden, pluginsDeactivated, effects, appearance, popups,\n"
                                    "settingsWindow, audio."})
          .required("value", &SettingsSetParams::value,
                    {.description = "New JSON value for that path. A real JSON value \u2014 never a\n"
                                    "JSON-encoded string.",
                     .schema = any_json_value_schema()})
          .ignore_unknown();
  return r;
}

// The record does not look for duplicate, unknown or left-out tiles; it passes the ids on in the
// order given.
const Record<PluginOrderSetParams>& RecordOf<PluginOrderSetParams>::record() {
  static const Record<PluginOrderSetParams> r =
      Record<PluginOrderSetParams>("PluginOrderSetParams")
          .required("order", &PluginOrderSetParams::order,
                    {.description = "Tile ids in display order. Every tile comes from a plugin:\n"
                                    "`plugin:<pluginId>:<tileId>`."})
          .ignore_unknown();
  return r;
}

// `contractPath` is a JSON Pointer, so `/baseTokens/--pv-accent` takes two steps, and a key that
// itself contains `/` or `~` is written with `~1` or `~0`. `offset` counts entries, not pages:
// with 100 per page, an index of 250 is read at 0, 100 and 200, the last page holding 50.
const Record<ThemeGetParams>& RecordOf<ThemeGetParams>::record() {
  static const Record<ThemeGetParams> r =
      Record<ThemeGetParams>("ThemeGetParams")
          .optional("name", &ThemeGetParams::name,
                    {.description = "Theme name (`[a-z0-9-]`), as listed by `theme_list`; omit for the\n"
                                    "active theme."})
          .optional("contractPath", &ThemeGetParams::contract_path,
                    {.description = "JSON Pointer into the full contract, e.g. `/fonts` or\n"
                                    "`/baseTokens/--pv-accent`. Omit for the compact authoring overview.\n"
                                    "Large nodes return a child-path index instead of their full contents."})
          .optional("offset", &ThemeGetParams::offset,
                    {.description = "Offset into a large node's child-path index (100 entries per page).",
                     .format = "uint"})
          .ignore_unknown();
  return r;
}

// `tokens` is declared as an ordinary required field, while `settings` and `meta` go through
// `raw_value_or_none`. Their published schema still asks for an object, but a value of another
// type gets past the reader, so the tool must check the type before using them as objects.
const Record<ThemeWriteParams>& RecordOf<ThemeWriteParams>::record() {
  // The bundled names and the allowed config paths are only told here, not enforced, so they have
  // to be kept in line with the checks the tool makes.
  static const Record<ThemeWriteParams> r =
      Record<ThemeWriteParams>("ThemeWriteParams")
          .required("name", &ThemeWriteParams::name,
                    {.description = "Theme name (`[a-z0-9-]`); bundled names (default, paper, terminal,\n"
                                    "topbar) are read-only."})
          .required("tokens", &ThemeWriteParams::tokens,
                    {.description = "Flat JSON object mapping CSS custom-property names (`--pv-accent`,\n"
                                    "`--my-plugin-glow`, \u2026) to simple CSS values. Must be a real JSON\n"
                                    "object, not a JSON string. Tokens missing here fall back to the\n"
                                    "default theme at resolve time.",
                     .schema = string_map_schema()})
          .custom("settings", raw_value_or_none(&ThemeWriteParams::settings), {}, false,
                    {.description = "Optional behavior block: a JSON object of dotted config paths applied\n"
                                    "ONE-SHOT each time the theme is activated (allowed: layout.*,\n"
                                    "appearance chrome/alignment/pluginAccent, effects.*, shortcuts\n"
                                    "labels/sizes, zOrder, popups.position; never appearance.tokens).\n"
                                    "Example: {\"layout.width\": \"auto\",\n"
                                    "\"appearance.tileChrome\": \"flat\"}. Omit for a pure look theme.",
                     .schema = json_object_schema(),
                     .schema_default = SchemaDefault::none})
          .custom("meta", raw_value_or_none(&ThemeWriteParams::meta), {}, false,
                    {.description = "Optional self-describing metadata: a JSON object with the string\n"
                                    "fields `name` (display name), `author`, `version`, `description`\n"
                                    "(each 1-200 characters). Ignored by the resolver, preserved on\n"
                                    "export \u2014 fill it when creating a theme meant to be shared.",
                     .schema = json_object_schema(),
                     .schema_default = SchemaDefault::none})
          .ignore_unknown();
  return r;
}

// Neither condition in the text is tested by the record: the name of the active or of a bundled
// theme reads like any other.
const Record<ThemeRemoveParams>& RecordOf<ThemeRemoveParams>::record() {
  static const Record<ThemeRemoveParams> r =
      Record<ThemeRemoveParams>("ThemeRemoveParams")
          .required("name", &ThemeRemoveParams::name,
                    {.description = "Drop-in theme name from `theme_list`. Activate another theme before\n"
                                    "removing the active one. Bundled themes cannot be removed."})
          .ignore_unknown();
  return r;
}

const Record<ShortcutAddParams>& RecordOf<ShortcutAddParams>::record() {
  // `separator` is the only field here that sets `null`, so an explicit null is treated
  // differently for it than for its neighbours. Keep that option when editing the text.
  static const Record<ShortcutAddParams> r =
      Record<ShortcutAddParams>("ShortcutAddParams")
          .optional("desktopId", &ShortcutAddParams::desktop_id,
                    {.description = "XDG desktop-file id from `app_search` (exactly one source; omit for a separator)."})
          .optional("path", &ShortcutAddParams::path,
                    {.description = "Absolute path to an existing file or folder (exactly one source)."})
          .optional("url", &ShortcutAddParams::url,
                    {.description = "http(s) website URL, e.g. \"https://example.com\" (exactly one source)."})
          .optional("special", &ShortcutAddParams::special,
                    {.description = "Curated system item (`computer` or `trash`; exactly one source)."})
          .optional("label", &ShortcutAddParams::label,
                    {.description = "Display label; defaults to the app/path/system-item name or website host."})
          .optional("index", &ShortcutAddParams::index,
                    {.description = "Insert position among the pinned shortcuts; appends when omitted.",
                     .format = "uint"})
          .optional("separator", &ShortcutAddParams::separator,
                    {.null = Null::value, .description = "Add a visual separator instead of a launchable shortcut."})
          .ignore_unknown();
  return r;
}

// An omitted `target` means the whole bar. The range 1-4 of `scale` is given as text, without
// minimum or maximum keywords, so a client checking against the schema is not stopped by that text
// from sending 10.
const Record<BarScreenshotParams>& RecordOf<BarScreenshotParams>::record() {
  static const Record<BarScreenshotParams> r =
      Record<BarScreenshotParams>("BarScreenshotParams")
          .optional("target", &BarScreenshotParams::target,
                    {.description = "What to shoot. Omit for the whole bar. A namespaced tile id from\n"
                                    "`bar_get_state` (`plugin:<pluginId>:<tileId>`), `shortcut:<id>`, or\n"
                                    "an open surface: `flyout`, `overlay` (secondary solo row), `settings`, `popup`."})
          .optional("scale", &BarScreenshotParams::scale,
                    {.description = "Magnification, 1-4. Small tiles are easier to judge at 2-3."})
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
