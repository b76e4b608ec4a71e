// What the catalogue publishes, by name: the tool definitions it builds, and the schema of each
// record and enumeration it declares (for plivor-dev and the golden files).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/mcp/types.hpp"

namespace plivor::mcp {

// The definitions the catalogue builds, sorted by name.
std::vector<ToolDefinition> catalogue_tool_definitions();

// The output schema of a catalogue definition's tool or of a tool that takes a shared one
// (the two overview tools, the twelve acknowledged mutations); null for any other name.
SchemaPtr tool_output_schema(std::string_view tool);

struct NamedSchema {
  std::string name;
  // A record's published document, or an enumeration's definition.
  std::function<nlohmann::json()> document;
};
// Sorted by name.
const std::vector<NamedSchema>& catalogue_schemas();

}  // namespace plivor::mcp
