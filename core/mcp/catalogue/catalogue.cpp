/*
 * Answers lookups over the tool rows that for_each_tool visits, and lists the named schemas of
 * records and enumerations. Definitions and output schemas are derived from the rows on each call,
 * with the row's `catalogued` flag deciding what is listed. The schema table is built once and
 * holds functions, so a document is generated only when asked for. Descriptions come from the
 * resource texts, with the store host filled in.
 */
#include "core/mcp/catalogue/catalogue.hpp"

#include <algorithm>
#include <array>

#include "core/config/config_json.hpp"
#include "core/mcp/catalogue/data_types.hpp"
#include "core/mcp/catalogue/font_types.hpp"
#include "core/mcp/catalogue/guide_types.hpp"
#include "core/mcp/catalogue/kit_types.hpp"
#include "core/mcp/catalogue/params.hpp"
#include "core/mcp/catalogue/resource_texts.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/catalogue/shortcut_types.hpp"
#include "core/mcp/catalogue/store_types.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/providers/provider_event.hpp"
#include "core/store/view.hpp"
#include "plivor/store_settings.hpp"
#include "core/theme_store/theme_list.hpp"

namespace plivor::mcp {

namespace {

// The store catalog's default endpoint host, which store_refresh's description names.
constexpr std::string_view kStoreHost = plivor::store_default_host;

// The name is read at once, the document only when the function is called. The function needs
// nothing but the type, and its caller receives a copy of the shared schema. A record without an
// output schema must not be listed, because the pointer is dereferenced unchecked.
template <class T>
NamedSchema record_schema() {
  return {json::RecordOf<T>::record().schema_name(), [] { return *output_schema_of<T>(); }};
}

// An enumeration has no document of its own: schema_form registers it with a fresh generator, and
// its entry is then taken out by name. Both names have to agree, or the lookup throws.
template <class E>
NamedSchema enumeration_schema() {
  const std::string name = json::detail::enum_schema_name<E>();
  // The name is captured by value because this function has returned long before the document is
  // asked for.
  return {name, [name] {
            schema::Generator generator;
            json::schema_form<E>(generator);
            return generator.definitions().at(name);
          }};
}

}  // namespace

namespace detail {

// Looks up the text under the tool's name plus ".description", so "ping" would read
// "ping.description". It works on its own copy, which leaves the resource text as it is.
std::string tool_description(std::string_view name) {
  std::string text(resource_text(std::string(name) + ".description"));
  constexpr std::string_view slot = "{store_host}";
  // Replaces the first slot only; a second one in the same text would stay visible. Texts without
  // a slot pass through unchanged.
  if (auto at = text.find(slot); at != std::string::npos) text.replace(at, slot.size(), kStoreHost);
  return text;
}

}  // namespace detail

// Finds any row by name, also one that is not catalogued and so is missing from
// catalogue_tool_definitions. An unknown name gives an empty optional.
std::optional<ToolDefinition> tool_definition_of(std::string_view name) {
  std::optional<ToolDefinition> out;
  for_each_tool([&](const auto& row) {
    // The visit goes through all rows without stopping, so if two had the same name the later one
    // would win.
    if (row.name == name) out = definition_of(row);
  });
  return out;
}

std::vector<ToolDefinition> catalogue_tool_definitions() {
  std::vector<ToolDefinition> out;
  for_each_tool([&](const auto& row) {
    // Rows without the flag are left out here, though tool_definition_of still finds them.
    if (row.catalogued) out.push_back(definition_of(row));
  });
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

// The name is known only at run time but the result type only at compile time, so the lambda is
// instantiated for each row type and the name comparison picks the one that counts.
SchemaPtr tool_output_schema(std::string_view tool) {
  SchemaPtr out;
  for_each_tool([&]<class Row>(const Row& row) {
    using Result = typename Row::Result;
    // These two result types are used by several tools, so their schema is given out even for a
    // row that is not catalogued. An uncatalogued row with any other result leaves the pointer
    // null, just as an unknown name does.
    constexpr bool shared = std::is_same_v<Result, AckResult> || std::is_same_v<Result, store::StoreOverview>;
    // A plain `if`, not a compile-time one: the schema call has to compile for the result type of
    // every row, also for rows that never pass the test.
    if (row.name == tool && (shared || row.catalogued)) out = detail::tool_output_schema_of<Result>();
  });
  return out;
}

// The reference points to a static table and stays valid until the program ends. Callers share it
// and cannot change it.
const std::vector<NamedSchema>& catalogue_schemas() {
  // The lambda runs once, on the first call; the language makes callers that arrive meanwhile wait
  // until the table is complete.
  static const std::vector<NamedSchema> schemas = [] {
    // The position of an entry does not matter because the list is sorted below. Duplicates are
    // not removed: a type listed twice would appear twice, side by side.
    std::vector<NamedSchema> out{
        record_schema<AckResult>(),
        record_schema<PluginIdParams>(),
        record_schema<ShortcutIdParams>(),
        record_schema<config::AppearanceConfig>(),
        enumeration_schema<config::BarChrome>(),
        enumeration_schema<config::TileChrome>(),
        enumeration_schema<config::ZoneAlign>(),
        enumeration_schema<config::PluginAccent>(),
        record_schema<PluginInfoOut>(),
        record_schema<plugins::PluginTileDef>(),
        enumeration_schema<plugins::TileScale>(),
        record_schema<PluginLogsParams>(),
        record_schema<PluginLogsResult>(),
        record_schema<PluginLogEntry>(),
        record_schema<logging::LogEntry>(),
        enumeration_schema<logging::LogLevel>(),
        record_schema<PluginWriteFileParams>(),
        record_schema<PluginWriteResult>(),
        record_schema<ReloadOutcomeOut>(),
        record_schema<ReloadWarnings>(),
        enumeration_schema<plugins::PluginStatus>(),
        record_schema<PluginCommandInfo>(),
        record_schema<PluginDataParams>(),
        record_schema<PluginDataResult>(),
        record_schema<DataFileOut>(),
        record_schema<PluginFileOut>(),
        record_schema<GuideParams>(),
        record_schema<GuideResult>(),
        record_schema<UiKitParams>(),
        record_schema<UiKitResult>(),
        record_schema<BarUiStateParams>(),
        enumeration_schema<capture::UiAction>(),
        enumeration_schema<store::Origin>(),
        enumeration_schema<plugins::PluginRuntime>(),
        enumeration_schema<store::CatalogState>(),
        enumeration_schema<config::LayoutBehavior>(),
        enumeration_schema<config::BarWidth>(),
        enumeration_schema<config::BarVariant>(),
        enumeration_schema<config::ZOrder>(),
        record_schema<config::LayoutConfig>(),
        record_schema<config::MonitorPreference>(),
        enumeration_schema<config::BarPosition>(),
        enumeration_schema<config::ZoneKind>(),
        record_schema<FontListParams>(),
        record_schema<FontListResult>(),
        record_schema<fonts::FontOption>(),
        enumeration_schema<fonts::FontSource>(),
        enumeration_schema<fonts::FontCategory>(),
        record_schema<themes::ThemeInfo>(),
        record_schema<themes::ThemeColors>(),
        record_schema<themes::ThemeFonts>(),
        record_schema<themes::ThemeFont>(),
        record_schema<themes::ThemePreview>(),
        record_schema<themes::ThemeMeta>(),
        record_schema<store::StoreEntry>(),
        enumeration_schema<store::ItemKind>(),
        record_schema<store::Author>(),
        record_schema<store::RepoView>(),
        record_schema<store::Requires>(),
        record_schema<store::InstalledView>(),
        record_schema<store::UpdateView>(),
        record_schema<store::BlockView>(),
        enumeration_schema<store::Incompatibility>(),
        record_schema<StoreDetailParams>(),
        record_schema<store::StoreDetail>(),
        record_schema<store::Release>(),
        record_schema<store::StoreOverview>(),
        record_schema<store::InstallProgress>(),
        enumeration_schema<store::InstallPhase>(),
        record_schema<StoreInstallPluginParams>(),
        record_schema<store::InstallOutcome>(),
        record_schema<StoreInstallThemeParams>(),
        record_schema<AppSearchParams>(),
        record_schema<AppSearchResult>(),
        record_schema<AppInfoOut>(),
        record_schema<PinnedShortcutOut>(),
        enumeration_schema<config::SpecialShortcut>(),
        record_schema<config::ShortcutsConfig>(),
        record_schema<config::ShortcutEntry>(),
        enumeration_schema<config::LabelMode>(),
        record_schema<config::EffectsConfig>(),
        record_schema<config::HoverMagnify>(),
        record_schema<config::HoverPeek>(),
        record_schema<config::PopupsConfig>(),
        enumeration_schema<config::PopupPosition>(),
        record_schema<config::McpConfig>(),
        record_schema<config::SettingsWindowConfig>(),
        record_schema<providers::ProviderEvent>(),
        enumeration_schema<plugins::ProviderKind>(),
        record_schema<BarSetPositionParams>(),
        record_schema<SettingsGetParams>(),
        record_schema<SettingsSetParams>(),
        record_schema<PluginOrderSetParams>(),
        record_schema<ThemeGetParams>(),
        record_schema<ThemeWriteParams>(),
        record_schema<ThemeRemoveParams>(),
        record_schema<ShortcutAddParams>(),
        record_schema<BarScreenshotParams>(),
    };
    // Sorts by the published schema name, which comes from the type's schema description and need
    // not match the C++ name written above.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
  }();
  return schemas;
}

}  // namespace plivor::mcp
