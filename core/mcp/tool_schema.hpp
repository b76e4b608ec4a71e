#pragma once
// The tool definitions the server's own routes list: a definition from shared published
// schemas, and the schema of a tool without parameters. The schemas themselves come from
// `input_schema_of` and `output_schema_of` (core/mcp/catalogue/types.hpp), the one cache of the process.
//
// Threads: any thread.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

using SharedSchema = SchemaPtr;

// The empty input schema of types.hpp, one instance for the process.
SharedSchema empty_object_schema();

// A tool definition: name, description, inputSchema and, when given, outputSchema.
ToolDefinition tool_definition(std::string_view name, std::string_view description, const SharedSchema& input,
                               const SharedSchema& output);

}  // namespace plivor::mcp
