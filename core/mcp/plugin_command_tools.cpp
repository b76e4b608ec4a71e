#include "core/mcp/plugin_command_tools.hpp"

#include <optional>
#include <utility>

#include "core/mcp/kit_types.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/mcp/route.hpp"
#include "core/mcp/tool_schema.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/supervisor/plugin_actions.hpp"
#include "core/schema/generator.hpp"

namespace plivor::mcp {

bool lists_output_schema(std::string_view tool_name, bool new_style) { return new_style || tool_name != kPluginCallTool; }

namespace {

// A copy of the running session's entry; every plugin without one is "not running", whatever
// else the supervisor knows of it.
std::expected<plugins::LivePlugin, RpcError> lookup_command_context(const McpServer& server, const std::string& id) {
  std::optional<plugins::LivePlugin> live;
  if (const auto& supervisor = server.supervisor().supervisor; supervisor && supervisor->sessions) {
    live = supervisor->sessions->lookup(id);
  }
  if (!live) {
    const auto error = plugins::PluginActionError::of(plugins::PluginActionError::Kind::NotRunning, id);
    return std::unexpected(RpcError{kInvalidParams, error.message(), {}});
  }
  return std::move(*live);
}

}  // namespace

std::expected<CommandsResult, RpcError> plugin_commands(const McpServer& server, const PluginIdParams& params) {
  if (auto valid = validate_plugin_id(params.id); !valid) return std::unexpected(valid.error());
  auto live = lookup_command_context(server, params.id);
  if (!live) return std::unexpected(std::move(live.error()));
  return CommandsResult{std::move(live->commands)};
}

boost::asio::awaitable<std::expected<nlohmann::json, RpcError>> plugin_call(const McpServer& server, CallParams params) {
  if (auto valid = validate_plugin_id(params.id); !valid) co_return std::unexpected(valid.error());
  auto live = lookup_command_context(server, params.id);
  if (!live) co_return std::unexpected(std::move(live.error()));
  // Named before the wait: g++ 12 mishandles a temporary inside co_await.
  auto call = plugins::call_plugin_command(*live, std::move(params.command), std::move(params.arguments));
  auto outcome = co_await std::move(call);
  if (!outcome) co_return std::unexpected(RpcError{kInvalidParams, std::move(outcome.error()), {}});
  co_return std::move(*outcome);
}

nlohmann::json command_call_result(nlohmann::json value) {
  const bool object = value.is_object();
  nlohmann::json result = structured_result(std::move(value));
  if (!object) result.erase("structuredContent");
  return result;
}

boost::asio::awaitable<CallOutcome> plugin_call_route(ToolCallContext context) {
  auto params = json::from_value<CallParams>(context.arguments.value_or(nlohmann::json::object()));
  if (!params) {
    co_return std::unexpected(RpcError{kInvalidParams, std::string(kDecodeErrorPrefix) + params.error().to_string(), {}});
  }
  auto call = plugin_call(context.server, std::move(*params));
  auto outcome = co_await std::move(call);
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return command_call_result(std::move(*outcome));
}

namespace {

constexpr std::string_view kCommandsDescription =
    "Discover a RUNNING plugin's commands, descriptions and input/output JSON Schemas. These operate on plugin data "
    "without editing code or restarting it. An empty list means the plugin has not registered commands.";
constexpr std::string_view kCallDescription =
    "Call a discovered plugin command and await its actual result (10 s timeout). Unlike plugin_action, this confirms "
    "handler completion. The plugin validates arguments and owns persistence. A timeout or disconnection means outcome "
    "UNKNOWN, not rollback: query state or retry with the SAME requestId if supported. Use plugin_commands first.";

}  // namespace

ToolRouter plugin_command_tool_router() {
  ToolRouter router;
  router.add(tool_definition("plugin_commands", kCommandsDescription, plugin_id_params_input_schema(),
                             output_schema_of<CommandsResult>()),
             make_route<PluginIdParams>([](const McpServer& server, PluginIdParams params)
                                            -> boost::asio::awaitable<std::expected<CommandsResult, RpcError>> {
               co_return plugin_commands(server, params);
             }));
  router.add(tool_definition(kPluginCallTool, kCallDescription, input_schema_of<CallParams>(), any_value_output_schema()),
             plugin_call_route);
  return router;
}

}  // namespace plivor::mcp
