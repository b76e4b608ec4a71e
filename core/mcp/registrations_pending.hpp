#pragma once
// FOR THE INTEGRATOR: parameter and result records the registrations name whose declarations
// belong to the tool catalogue (and, for the store records, to the store catalog) but had not
// landed when the registrations were written. Each one follows the published schema of its
// tool as the registrations need it; delete a declaration here (and its definition in
// registrations_pending.cpp) as soon as the catalogue's own one lands, and include the
// catalogue's header instead.

#include <array>
#include <cstdint>
#include <utility>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/sections.hpp"
#include "core/json/record.hpp"
#include "core/mcp/record_of.hpp"
#include "core/mcp/types.hpp"
#include "core/providers/provider_event.hpp"
#include "core/store/view.hpp"

namespace plivor::mcp {

struct BarSetPositionParams {
  config::BarPosition position = config::BarPosition::top;
};
struct SettingsGetParams {
  std::optional<std::string> path;
};
struct SettingsSetParams {
  std::string path;
  nlohmann::json value;
};
struct PluginOrderSetParams {
  std::vector<std::string> order;
};
struct ThemeGetParams {
  std::optional<std::string> name;
  std::optional<std::string> contract_path;
  std::optional<std::int64_t> offset;
};
struct ThemeWriteParams {
  std::string name;
  std::map<std::string, std::string> tokens;
  nlohmann::json settings;
  nlohmann::json meta;
};
struct ThemeRemoveParams {
  std::string name;
};
struct AppSearchParams {
  std::string query;
};
struct AppInfoOut {
  std::string name;
  std::optional<std::string> desktop_id;
  std::optional<std::string> path;
  std::optional<std::string> comment;
};
struct AppSearchResult {
  std::vector<AppInfoOut> apps;
};
enum class SpecialShortcut { computer, trash };
struct ShortcutAddParams {
  std::optional<std::string> desktop_id;
  std::optional<std::string> path;
  std::optional<std::string> url;
  std::optional<SpecialShortcut> special;
  std::optional<std::string> label;
  std::optional<std::uint64_t> index;
  bool separator = false;
};
struct PinnedShortcutOut {
  std::string id;
  std::string label;
  std::optional<std::string> desktop_id;
  std::optional<std::string> path;
  std::optional<std::string> url;
  std::optional<SpecialShortcut> special;
  bool icon_resolved = false;
  bool separator = false;
};
struct ShortcutListResult {
  std::vector<PinnedShortcutOut> pinned;
};
struct ProviderSnapshotResult {
  std::vector<providers::ProviderEvent> providers;
};
struct BarScreenshotParams {
  std::optional<std::string> target;
  std::optional<std::uint8_t> scale;
};
struct StoreOverview {
  store::CatalogState catalog_state = store::CatalogState::unavailable;
  std::optional<std::string> generated_at;
  std::optional<std::string> fetched_at;
  std::optional<std::string> last_error;
  std::string app_version;
  std::string host_os;
  std::vector<store::StoreEntry> entries;
  std::optional<nlohmann::json> pending;
};
struct StoreInstallPluginParams {
  std::string id;
  std::string expected_version;
  bool confirm_modified = false;
};
struct InstallOutcome {
  std::string id;
  std::string version;
  std::optional<std::string> replaced_version;
  std::string status;
  std::optional<std::string> error;
  bool settled = false;
  std::optional<std::string> backup;
};
struct StoreInstallThemeParams {
  std::string name;
  std::string expected_version;
};
struct ThemeInstallOutcome {
  std::string name;
  std::string version;
  std::string path;
  bool active = false;
};

ToolDefinition app_search_tool_def();
ToolDefinition store_install_plugin_tool_def();
SchemaPtr store_overview_output_schema();

}  // namespace plivor::mcp

namespace plivor::json {

template <>
struct EnumNames<mcp::SpecialShortcut> {
  static constexpr std::string_view name = "SpecialShortcut";
  static constexpr std::array<std::pair<mcp::SpecialShortcut, std::string_view>, 2> values{
      {{mcp::SpecialShortcut::computer, "computer"}, {mcp::SpecialShortcut::trash, "trash"}}};
};
template <>
struct EnumNames<providers::ProviderKind> {
  static constexpr std::string_view name = "ProviderKind";
  static constexpr std::array<std::pair<providers::ProviderKind, std::string_view>, 7> values{
      {{providers::ProviderKind::cpu, "cpu"},
       {providers::ProviderKind::memory, "memory"},
       {providers::ProviderKind::disk, "disk"},
       {providers::ProviderKind::network, "network"},
       {providers::ProviderKind::battery, "battery"},
       {providers::ProviderKind::media, "media"},
       {providers::ProviderKind::audio, "audio"}}};
};
template <>
struct RecordOf<providers::ProviderEvent> {
  static const Record<providers::ProviderEvent>& record();
};

PLIVOR_MCP_DECLARE_RECORD(BarSetPositionParams);
PLIVOR_MCP_DECLARE_RECORD(SettingsGetParams);
PLIVOR_MCP_DECLARE_RECORD(SettingsSetParams);
PLIVOR_MCP_DECLARE_RECORD(PluginOrderSetParams);
PLIVOR_MCP_DECLARE_RECORD(ThemeGetParams);
PLIVOR_MCP_DECLARE_RECORD(ThemeWriteParams);
PLIVOR_MCP_DECLARE_RECORD(ThemeRemoveParams);
PLIVOR_MCP_DECLARE_RECORD(AppSearchParams);
PLIVOR_MCP_DECLARE_RECORD(AppInfoOut);
PLIVOR_MCP_DECLARE_RECORD(AppSearchResult);
PLIVOR_MCP_DECLARE_RECORD(ShortcutAddParams);
PLIVOR_MCP_DECLARE_RECORD(PinnedShortcutOut);
PLIVOR_MCP_DECLARE_RECORD(ShortcutListResult);
PLIVOR_MCP_DECLARE_RECORD(ProviderSnapshotResult);
PLIVOR_MCP_DECLARE_RECORD(BarScreenshotParams);
PLIVOR_MCP_DECLARE_RECORD(StoreOverview);
PLIVOR_MCP_DECLARE_RECORD(StoreInstallPluginParams);
PLIVOR_MCP_DECLARE_RECORD(InstallOutcome);
PLIVOR_MCP_DECLARE_RECORD(StoreInstallThemeParams);
PLIVOR_MCP_DECLARE_RECORD(ThemeInstallOutcome);

}  // namespace plivor::json
