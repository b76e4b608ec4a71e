#pragma once
// Every tool's input schema, by tool name: its parameter record's shared schema, or the empty
// schema for the seven tools without arguments, made from the tool table. The router's
// definitions take theirs from the same caches, so a tool lists the object held here.

#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

struct ToolInput {
  std::string tool;
  std::string record;  // the parameter record's name; empty for a tool without arguments
  SchemaPtr schema;
};
// All 37 tools, sorted by name.
const std::vector<ToolInput>& tool_input_schemas();
// The input schema of `tool`, or null for a name the server does not know.
SchemaPtr tool_input_schema(std::string_view tool);

}  // namespace plivor::mcp
