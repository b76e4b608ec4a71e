// FOR THE INTEGRATOR: see registrations_pending.hpp; each definition goes when the catalogue's
// own declaration lands.
#include "core/mcp/registrations_pending.hpp"

#include "core/mcp/tool_schema.hpp"

namespace plivor::mcp {

ToolDefinition app_search_tool_def() {
  return tool_definition("app_search",
                         "Search installed applications by name or comment, case-insensitive; an empty query lists "
                         "all. Each result carries exactly one shortcut_add source: desktopId on Linux or path on "
                         "Windows/macOS. No icon data.",
                         input_schema_of<AppSearchParams>(), output_schema_of<AppSearchResult>());
}

ToolDefinition store_install_plugin_tool_def() {
  return tool_definition(
      "store_install_plugin",
      "Install or update a Community Plugin to its listed version: refreshes the catalog, downloads GitHub's commit "
      "archive, proves the folder against the listed git tree oid, swaps it into ~/.plivor/plugins/<id>/ (the "
      "previous version goes to a backup) and starts it. Refused for bundled ids, folders without a store receipt "
      "(the user's own plugins), blocked versions and unmet requirements; a version that fails to start is rolled "
      "back. Show the user the repository, commit and requirements from store_overview first \u2014 plivor never "
      "reviews plugin code.",
      input_schema_of<StoreInstallPluginParams>(), output_schema_of<InstallOutcome>());
}

SchemaPtr store_overview_output_schema() { return output_schema_of<StoreOverview>(); }

}  // namespace plivor::mcp

namespace plivor::json {

using namespace mcp;

const Record<providers::ProviderEvent>& RecordOf<providers::ProviderEvent>::record() {
  using E = providers::ProviderEvent;
  static const Record<E> r = Record<E>("ProviderEvent")
                                 .required("key", &E::key)
                                 .required("kind", &E::kind)
                                 .custom(
                                     "data",
                                     [](E& out, const Node& node) -> Status {
                                       out.data = nlohmann::ordered_json(node.to_value());
                                       return {};
                                     },
                                     [](const E& in, nlohmann::ordered_json& out) { out["data"] = in.data; }, true)
                                 .required("tsMs", &E::ts_ms)
                                 .ignore_unknown();
  return r;
}

const Record<BarSetPositionParams>& RecordOf<BarSetPositionParams>::record() {
  static const Record<BarSetPositionParams> r =
      Record<BarSetPositionParams>("BarSetPositionParams")
          .required("position", &BarSetPositionParams::position, {.description = "Screen edge to occupy."})
          .ignore_unknown();
  return r;
}

const Record<SettingsGetParams>& RecordOf<SettingsGetParams>::record() {
  static const Record<SettingsGetParams> r =
      Record<SettingsGetParams>("SettingsGetParams")
          .optional("path", &SettingsGetParams::path,
                    {.description = "Dotted path into the config, e.g. `layout.position` or\n"
                                    "`plugins.hello.city`; omit for the whole config."})
          .ignore_unknown();
  return r;
}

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

const Record<PluginOrderSetParams>& RecordOf<PluginOrderSetParams>::record() {
  static const Record<PluginOrderSetParams> r =
      Record<PluginOrderSetParams>("PluginOrderSetParams")
          .required("order", &PluginOrderSetParams::order,
                    {.description = "Tile ids in display order. Every tile comes from a plugin:\n"
                                    "`plugin:<pluginId>:<tileId>`."})
          .ignore_unknown();
  return r;
}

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
                    {.description = "Offset into a large node's child-path index (100 entries per page)."})
          .ignore_unknown();
  return r;
}

const Record<ThemeWriteParams>& RecordOf<ThemeWriteParams>::record() {
  static const Record<ThemeWriteParams> r =
      Record<ThemeWriteParams>("ThemeWriteParams")
          .required("name", &ThemeWriteParams::name,
                    {.description = "Theme name (`[a-z0-9-]`); bundled names (default, paper, terminal,\n"
                                    "topbar) are read-only."})
          .required("tokens", &ThemeWriteParams::tokens,
                    {.description = "Flat JSON object mapping CSS custom-property names (`--pv-accent`,\n"
                                    "`--my-plugin-glow`, \u2026) to simple CSS values. Must be a real JSON\n"
                                    "object, not a JSON string. Tokens missing here fall back to the\n"
                                    "default theme at resolve time."})
          .optional("settings", &ThemeWriteParams::settings,
                    {.description = "Optional behavior block: a JSON object of dotted config paths applied\n"
                                    "ONE-SHOT each time the theme is activated (allowed: layout.*,\n"
                                    "appearance chrome/alignment/pluginAccent, effects.*, shortcuts\n"
                                    "labels/sizes, zOrder, popups.position; never appearance.tokens).\n"
                                    "Example: {\"layout.width\": \"auto\",\n"
                                    "\"appearance.tileChrome\": \"flat\"}. Omit for a pure look theme.",
                     .schema = json_object_schema(),
                     .schema_default = SchemaDefault::none})
          .optional("meta", &ThemeWriteParams::meta,
                    {.description = "Optional self-describing metadata: a JSON object with the string\n"
                                    "fields `name` (display name), `author`, `version`, `description`\n"
                                    "(each 1-200 characters). Ignored by the resolver, preserved on\n"
                                    "export \u2014 fill it when creating a theme meant to be shared.",
                     .schema = json_object_schema(),
                     .schema_default = SchemaDefault::none})
          .ignore_unknown();
  return r;
}

const Record<ThemeRemoveParams>& RecordOf<ThemeRemoveParams>::record() {
  static const Record<ThemeRemoveParams> r =
      Record<ThemeRemoveParams>("ThemeRemoveParams")
          .required("name", &ThemeRemoveParams::name,
                    {.description = "Drop-in theme name from `theme_list`. Activate another theme before\n"
                                    "removing the active one. Bundled themes cannot be removed."})
          .ignore_unknown();
  return r;
}

const Record<AppSearchParams>& RecordOf<AppSearchParams>::record() {
  static const Record<AppSearchParams> r =
      Record<AppSearchParams>("AppSearchParams")
          .required("query", &AppSearchParams::query,
                    {.description = "Case-insensitive substring matched against application names and\n"
                                    "comments; an empty string lists every installed application."})
          .ignore_unknown();
  return r;
}

const Record<AppInfoOut>& RecordOf<AppInfoOut>::record() {
  static const Record<AppInfoOut> r = Record<AppInfoOut>("AppInfoOut")
                                          .required("name", &AppInfoOut::name)
                                          .optional("desktopId", &AppInfoOut::desktop_id)
                                          .optional("path", &AppInfoOut::path)
                                          .optional("comment", &AppInfoOut::comment)
                                          .ignore_unknown();
  return r;
}

const Record<AppSearchResult>& RecordOf<AppSearchResult>::record() {
  static const Record<AppSearchResult> r =
      Record<AppSearchResult>("AppSearchResult").required("apps", &AppSearchResult::apps).ignore_unknown();
  return r;
}

const Record<ShortcutAddParams>& RecordOf<ShortcutAddParams>::record() {
  using P = ShortcutAddParams;
  static const Record<P> r =
      Record<P>("ShortcutAddParams")
          .optional("desktopId", &P::desktop_id,
                    {.description = "XDG desktop-file id from `app_search` (exactly one source; omit for a separator)."})
          .optional("path", &P::path,
                    {.description = "Absolute path to an existing file or folder (exactly one source)."})
          .optional("url", &P::url,
                    {.description = "http(s) website URL, e.g. \"https://example.org\" (exactly one source)."})
          .optional("special", &P::special,
                    {.description = "Curated system item (`computer` or `trash`; exactly one source)."})
          .optional("label", &P::label,
                    {.description = "Display label; defaults to the app/path/system-item name or website host."})
          .optional("index", &P::index,
                    {.description = "Insert position among the pinned shortcuts; appends when omitted."})
          .optional("separator", &P::separator,
                    {.description = "Add a visual separator instead of a launchable shortcut."})
          .ignore_unknown();
  return r;
}

const Record<PinnedShortcutOut>& RecordOf<PinnedShortcutOut>::record() {
  using P = PinnedShortcutOut;
  static const Record<P> r =
      Record<P>("PinnedShortcutOut")
          .required("id", &P::id)
          .required("label", &P::label)
          .optional("desktopId", &P::desktop_id)
          .optional("path", &P::path, {.description = "Set for an absolute file/folder path pin."})
          .optional("url", &P::url, {.description = "Set for website pins: the URL that opens in the system browser."})
          .optional("special", &P::special, {.description = "Set for curated system-item pins."})
          .required("iconResolved", &P::icon_resolved)
          .required("separator", &P::separator)
          .describe("One pinned shortcut, resolved for listing. Icon bytes are deliberately\n"
                    "omitted (they are large base64 blobs); `icon_resolved` tells whether the\n"
                    "shell will show a real icon or an initial-letter tile.")
          .ignore_unknown();
  return r;
}

const Record<ShortcutListResult>& RecordOf<ShortcutListResult>::record() {
  static const Record<ShortcutListResult> r =
      Record<ShortcutListResult>("ShortcutListResult").required("pinned", &ShortcutListResult::pinned).ignore_unknown();
  return r;
}

const Record<ProviderSnapshotResult>& RecordOf<ProviderSnapshotResult>::record() {
  static const Record<ProviderSnapshotResult> r = Record<ProviderSnapshotResult>("ProviderSnapshotResult")
                                                      .required("providers", &ProviderSnapshotResult::providers)
                                                      .ignore_unknown();
  return r;
}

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

const Record<StoreOverview>& RecordOf<StoreOverview>::record() {
  static const Record<StoreOverview> r = Record<StoreOverview>("StoreOverview")
                                             .required("catalogState", &StoreOverview::catalog_state)
                                             .optional("generatedAt", &StoreOverview::generated_at)
                                             .optional("fetchedAt", &StoreOverview::fetched_at)
                                             .optional("lastError", &StoreOverview::last_error)
                                             .required("appVersion", &StoreOverview::app_version)
                                             .required("hostOs", &StoreOverview::host_os)
                                             .required("entries", &StoreOverview::entries)
                                             .optional("pending", &StoreOverview::pending)
                                             .describe("The catalog as presented, plus the state of the catalog itself.")
                                             .ignore_unknown();
  return r;
}

const Record<StoreInstallPluginParams>& RecordOf<StoreInstallPluginParams>::record() {
  using P = StoreInstallPluginParams;
  static const Record<P> r =
      Record<P>("StoreInstallPluginParams")
          .required("id", &P::id, {.description = "The listed plugin id."})
          .required("expectedVersion", &P::expected_version,
                    {.description = "The version `store_overview` showed; a listing that moved since is\n"
                                    "refused so nothing installs unseen."})
          .optional("confirmModified", &P::confirm_modified,
                    {.description = "Replace a locally edited copy (a backup is kept either way)."})
          .ignore_unknown();
  return r;
}

const Record<InstallOutcome>& RecordOf<InstallOutcome>::record() {
  using O = InstallOutcome;
  static const Record<O> r =
      Record<O>("InstallOutcome")
          .required("id", &O::id)
          .required("version", &O::version)
          .optional("replacedVersion", &O::replaced_version)
          .required("status", &O::status)
          .optional("error", &O::error)
          .required("settled", &O::settled,
                    {.description = "A terminal status arrived within the wait; `false` means the plugin\n"
                                    "is still starting."})
          .optional("backup", &O::backup)
          .describe("What an install or update produced.")
          .ignore_unknown();
  return r;
}

const Record<StoreInstallThemeParams>& RecordOf<StoreInstallThemeParams>::record() {
  using P = StoreInstallThemeParams;
  static const Record<P> r = Record<P>("StoreInstallThemeParams")
                                 .required("name", &P::name, {.description = "The listed theme name."})
                                 .required("expectedVersion", &P::expected_version)
                                 .ignore_unknown();
  return r;
}

const Record<ThemeInstallOutcome>& RecordOf<ThemeInstallOutcome>::record() {
  using O = ThemeInstallOutcome;
  static const Record<O> r = Record<O>("ThemeInstallOutcome")
                                 .required("name", &O::name)
                                 .required("version", &O::version)
                                 .required("path", &O::path)
                                 .required("active", &O::active, {.description = "The installed theme is the active one."})
                                 .describe("What a theme install produced.")
                                 .ignore_unknown();
  return r;
}

}  // namespace plivor::json
