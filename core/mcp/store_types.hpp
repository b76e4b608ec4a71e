// The records of the store tools that the store fills: which item to detail, and the tool's
// definition. The item records themselves are the store's own.
#pragma once

#include <string>

#include "core/mcp/record_of.hpp"
#include "core/mcp/types.hpp"
#include "core/store/view.hpp"

namespace plivor::mcp {

struct StoreDetailParams {
  store::ItemKind kind = store::ItemKind::plugin;
  std::string id;
};

ToolDefinition store_detail_tool_def();

}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(StoreDetailParams);

}  // namespace plivor::json
