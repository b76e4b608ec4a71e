/*
 * Supplies the shared empty input schema and assembles tool definitions that hold references to
 * published schemas.
 */
#include "core/mcp/tool_schema.hpp"

#include <string>

namespace plivor::mcp {

SharedSchema empty_object_schema() { return empty_input_schema(); }

ToolDefinition tool_definition(std::string_view name, std::string_view description, const SharedSchema& input,
                               const SharedSchema& output) {
  // Both views are copied into owned strings, so the definition can outlive the caller's text.
  return ToolDefinition{.name = std::string(name),
                        .description = std::string(description),
                        .input_schema = input,
                        .output_schema = output,
                        .annotations = std::nullopt};
}

}  // namespace plivor::mcp
