// The records of app_search and of the pinned-shortcut listing: the search asked for, the
// applications found (no icon data) and one listed pin.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/config/sections.hpp"
#include "core/mcp/catalogue/record_of.hpp"
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

struct AppSearchParams {
  std::string query;
};

struct AppInfoOut {
  std::optional<std::string> desktop_id;
  std::optional<std::string> path;
  std::string name;
  std::optional<std::string> comment;
};

struct AppSearchResult {
  std::vector<AppInfoOut> apps;
};

// One pin or separator as shortcut_list reports it: resolved, without icon bytes.
struct PinnedShortcutOut {
  std::string id;
  std::string label;
  std::optional<std::string> desktop_id;
  std::optional<std::string> path;
  std::optional<std::string> url;
  std::optional<config::SpecialShortcut> special;
  bool icon_resolved = false;
  bool separator = false;
};


}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(AppSearchParams);
PLIVOR_MCP_DECLARE_RECORD(AppInfoOut);
PLIVOR_MCP_DECLARE_RECORD(AppSearchResult);
PLIVOR_MCP_DECLARE_RECORD(PinnedShortcutOut);

}  // namespace plivor::json
