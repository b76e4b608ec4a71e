/*
 * Walks the tool table once, on the first call, into a static list sorted by name, which the
 * lookup then scans from the front.
 */
#include "core/mcp/catalogue/tool_inputs.hpp"

#include <algorithm>
#include <type_traits>

#include "core/mcp/catalogue/catalogue.hpp"
#include "core/mcp/catalogue/tool_table.hpp"

namespace plivor::mcp {

const std::vector<ToolInput>& tool_input_schemas() {
  static const std::vector<ToolInput> inputs = [] {
    std::vector<ToolInput> out;
    for_each_tool([&]<class Row>(const Row& row) {
      using Params = typename Row::Params;
      // Stays empty for `NoParams`: `plugin_list` has no record name, while `plugin_read` gets the
      // one its `PluginIdParams` record declares.
      std::string record;
      if constexpr (!std::is_same_v<Params, NoParams>) record = json::RecordOf<Params>::record().schema_name();
      out.push_back({std::string(row.name), std::move(record), detail::tool_input_schema_of<Params>()});
    });
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.tool < b.tool; });
    return out;
  }();
  return inputs;
}

SchemaPtr tool_input_schema(std::string_view tool) {
  for (const auto& entry : tool_input_schemas()) {
    if (entry.tool == tool) return entry.schema;
  }
  return nullptr;
}

}  // namespace plivor::mcp
