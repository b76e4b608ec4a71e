// What the catalogue publishes, by name: the tool definitions it builds, and the schema of each
// record and enumeration it declares (for plivor-dev and the golden files).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/mcp/types.hpp"

namespace plivor::mcp {

// The definitions the catalogue builds, sorted by name.
std::vector<ToolDefinition> catalogue_tool_definitions();

struct NamedSchema {
  std::string name;
  // A record's published document, or an enumeration's definition.
  std::function<nlohmann::json()> document;
};
// Sorted by name.
const std::vector<NamedSchema>& catalogue_schemas();

}  // namespace plivor::mcp
