// The parameter records of the tools whose definitions the catalogue does not list on its own:
// what each call's arguments decode into, and the published input schema, from one
// declaration each. Unknown members are ignored; null counts as absent for an optional member.
// plugin_call's CallParams is declared with the other plugin records (plugin_types.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/sections.hpp"
#include "core/mcp/catalogue/record_of.hpp"
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

struct PluginActionParams {
  std::string id;
  std::string tile;  // manifest-local
  std::string action;
  std::optional<nlohmann::json> value;  // a null value is none
};

struct PluginSetActiveParams {
  std::string id;
  bool active = false;
};

struct PluginSetVisibleParams {
  std::string tile_id;  // plugin:<pluginId>:<tileId>
  bool visible = false;
};

struct BarSetPositionParams {
  config::BarPosition position = config::BarPosition::bottom;
};

struct SettingsGetParams {
  std::optional<std::string> path;
};

struct SettingsSetParams {
  std::string path;
  nlohmann::json value;  // any JSON value, null included
};

struct PluginOrderSetParams {
  std::vector<std::string> order;
};

struct ThemeGetParams {
  std::optional<std::string> name;
  std::optional<std::string> contract_path;
  std::optional<std::size_t> offset;
};

// `tokens`, `settings` and `meta` arrive as raw JSON values: the tool checks their shapes itself
// so that each wrong shape gets its own text. A null `settings` or `meta` is none.
struct ThemeWriteParams {
  std::string name;
  nlohmann::json tokens;
  std::optional<nlohmann::json> settings;
  std::optional<nlohmann::json> meta;
};

struct ThemeRemoveParams {
  std::string name;
};

struct ShortcutAddParams {
  std::optional<std::string> desktop_id;
  std::optional<std::string> path;
  std::optional<std::string> url;
  std::optional<config::SpecialShortcut> special;
  std::optional<std::string> label;
  std::optional<std::size_t> index;
  bool separator = false;  // present means a boolean: null is refused
};

struct BarScreenshotParams {
  std::optional<std::string> target;
  std::optional<std::uint8_t> scale;
};

}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(PluginActionParams);
PLIVOR_MCP_DECLARE_RECORD(PluginSetActiveParams);
PLIVOR_MCP_DECLARE_RECORD(PluginSetVisibleParams);
PLIVOR_MCP_DECLARE_RECORD(BarSetPositionParams);
PLIVOR_MCP_DECLARE_RECORD(SettingsGetParams);
PLIVOR_MCP_DECLARE_RECORD(SettingsSetParams);
PLIVOR_MCP_DECLARE_RECORD(PluginOrderSetParams);
PLIVOR_MCP_DECLARE_RECORD(ThemeGetParams);
PLIVOR_MCP_DECLARE_RECORD(ThemeWriteParams);
PLIVOR_MCP_DECLARE_RECORD(ThemeRemoveParams);
PLIVOR_MCP_DECLARE_RECORD(ShortcutAddParams);
PLIVOR_MCP_DECLARE_RECORD(BarScreenshotParams);

}  // namespace plivor::json
