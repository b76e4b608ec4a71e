// What the catalogue publishes, by name: every tool's definition made from the tool table, the
// definitions it lists on its own, and the schema of each record and enumeration it declares
// (for plivor-dev and the golden files).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/mcp/catalogue/tool_table.hpp"
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

namespace detail {

template <class Params>
SchemaPtr tool_input_schema_of() {
  if constexpr (std::is_same_v<Params, NoParams>) {
    return empty_input_schema();
  } else {
    return input_schema_of<Params>();
  }
}

// A content result has no output schema; a free value has the bare `$schema` one.
template <class Result>
SchemaPtr tool_output_schema_of() {
  if constexpr (std::is_same_v<Result, ContentResult>) {
    return nullptr;
  } else if constexpr (std::is_same_v<Result, AnyValue>) {
    return any_value_output_schema();
  } else {
    return output_schema_of<Result>();
  }
}

// The compiled-in description of the tool `name`.
std::string tool_description(std::string_view name);

}  // namespace detail

// A row's definition: name, its compiled-in description, the schemas of its records (shared
// with every tool of the same record) and, for a read-only tool, its annotation.
template <class Row>
ToolDefinition definition_of(const Row& row) {
  return ToolDefinition{
      .name = std::string(Row::name),
      .description = detail::tool_description(Row::name),
      .input_schema = detail::tool_input_schema_of<typename Row::Params>(),
      .output_schema = detail::tool_output_schema_of<typename Row::Result>(),
      .annotations = row.read_only ? std::optional<nlohmann::json>(nlohmann::json{{"readOnlyHint", true}}) : std::nullopt,
  };
}

// The definition of the tool `name`, or nothing for a name the server does not know.
std::optional<ToolDefinition> tool_definition_of(std::string_view name);

// The definitions the catalogue lists on its own, sorted by name.
std::vector<ToolDefinition> catalogue_tool_definitions();

// The output schema of a tool the catalogue lists, or of a tool that answers a shared record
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
