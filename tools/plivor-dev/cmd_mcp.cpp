// plivor-dev mcp-schema, mcp-tools: the catalogue's published schemas and tool definitions, as
// compact JSON.
//   plivor-dev mcp-schema <record|enumeration>     a record's document, an enumeration's definition
//   plivor-dev mcp-schema <tool> input             any tool's input schema
//   plivor-dev mcp-schema <tool> output            a tool's output schema, where the catalogue has it
//   plivor-dev mcp-schema --manifest               the plugin manifest's schema
//   plivor-dev mcp-schema --list                   every argument it accepts, one per line
//   plivor-dev mcp-tools                           {"tools":[...]} sorted by name
#include <cstdio>
#include <string>

#include "core/json/writer.hpp"
#include "core/mcp/catalogue/catalogue.hpp"
#include "core/mcp/catalogue/tool_inputs.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

using namespace plivor;

int run_schema(std::span<const std::string_view> args);
int run_tools(std::span<const std::string_view> args);

const dev::Command schema_command{"mcp-schema", "<record|enumeration> | <tool> input|output | --manifest | --list",
                                  "print a published MCP schema", &run_schema};
const dev::Command tools_command{"mcp-tools", "", "print the tool definitions the catalogue builds", &run_tools};

void print(const nlohmann::json& value) {
  const std::string out = json::to_compact(value);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
}

int run_schema(std::span<const std::string_view> args) {
  if (args.size() == 1 && args[0] == "--list") {
    for (const auto& named : mcp::catalogue_schemas()) std::printf("%s\n", named.name.c_str());
    for (const auto& tool : mcp::tool_input_schemas()) std::printf("%s input\n", tool.tool.c_str());
    for (const auto& tool : mcp::tool_input_schemas()) {
      if (mcp::tool_output_schema(tool.tool)) std::printf("%s output\n", tool.tool.c_str());
    }
    std::printf("--manifest\n");
    return 0;
  }
  if (args.size() == 1 && args[0] == "--manifest") {
    print(plugins::plugin_manifest_schema());
    return 0;
  }
  if (args.size() == 2 && args[1] == "input") {
    if (auto schema = mcp::tool_input_schema(args[0])) {
      print(*schema);
      return 0;
    }
  } else if (args.size() == 1) {
    for (const auto& named : mcp::catalogue_schemas()) {
      if (named.name == args[0]) {
        print(named.document());
        return 0;
      }
    }
  } else if (args.size() == 2 && args[1] == "output") {
    if (auto schema = mcp::tool_output_schema(args[0])) {
      print(*schema);
      return 0;
    }
  } else {
    return dev::usage_error(schema_command);
  }
  std::string name;
  for (auto arg : args) name += (name.empty() ? "" : " ") + std::string(arg);
  std::fprintf(stderr, "plivor-dev mcp-schema: unknown schema `%s` (see --list)\n", name.c_str());
  return 1;
}

int run_tools(std::span<const std::string_view> args) {
  if (!args.empty()) return dev::usage_error(tools_command);
  nlohmann::ordered_json tools = nlohmann::ordered_json::array();
  for (const auto& tool : mcp::catalogue_tool_definitions()) tools.push_back(tool.to_json());
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["tools"] = std::move(tools);
  const std::string text = json::to_compact(out);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(schema_command);
PLIVOR_DEV_COMMAND(tools_command);
