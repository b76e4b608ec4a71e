#pragma once
// The result records of the tools whose bodies answer a record of their own that no parameter
// or catalogue file declares: bar state, settings reading, provider snapshot, theme listing
// and reading, pinned shortcuts. Their field texts are compiled in (core/mcp/catalogue/resources/texts).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/config_json.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/catalogue/record_of.hpp"
#include "core/mcp/catalogue/shortcut_types.hpp"
#include "core/providers/provider_event.hpp"
#include "core/theme_store/theme_list.hpp"

namespace plivor::mcp {

// The configuration's sections as the bar uses them, and every known plugin with its status.
struct BarStateResult {
  config::LayoutConfig layout;
  config::ZOrder z_order = config::ZOrder::top;
  std::string language;
  std::string theme;
  std::vector<std::string> plugin_order;
  std::vector<std::string> plugins_hidden;
  std::vector<std::string> plugins_deactivated;
  config::ShortcutsConfig shortcuts;
  config::EffectsConfig effects;
  config::AppearanceConfig appearance;
  config::PopupsConfig popups;
  config::McpConfig mcp;
  config::SettingsWindowConfig settings_window;
  std::vector<PluginInfoOut> plugins;
};

struct SettingsGetResult {
  std::optional<std::string> path;  // absent for the whole configuration
  nlohmann::json value;
};

// The latest sample of every sampler subscribed at least once, sorted by key; each event and
// its payload in the hub's order.
struct ProviderSnapshotResult {
  std::vector<providers::ProviderEvent> providers;
};
template <>
inline constexpr bool keeps_declared_order<ProviderSnapshotResult> = true;

struct ThemeListResult {
  std::vector<themes::ThemeInfo> themes;
};

struct ThemeGetResult {
  std::string name;
  std::map<std::string, std::string> tokens;
  std::map<std::string, nlohmann::json> settings;
  std::string base_theme;
  std::optional<themes::ThemeMeta> meta;
  nlohmann::json contract;
};

struct ShortcutListResult {
  std::vector<PinnedShortcutOut> pinned;
};

}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(BarStateResult);
PLIVOR_MCP_DECLARE_RECORD(SettingsGetResult);
PLIVOR_MCP_DECLARE_RECORD(ThemeListResult);
PLIVOR_MCP_DECLARE_RECORD(ThemeGetResult);
PLIVOR_MCP_DECLARE_RECORD(ProviderSnapshotResult);
PLIVOR_MCP_DECLARE_RECORD(ShortcutListResult);

}  // namespace plivor::json
