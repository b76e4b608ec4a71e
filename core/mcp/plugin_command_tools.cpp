#include "core/mcp/plugin_command_tools.hpp"

#include <optional>
#include <utility>

#include "core/mcp/catalogue/kit_types.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/mcp/route.hpp"
#include "core/mcp/tool_schema.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/schema/generator.hpp"

namespace plivor::mcp {

bool lists_output_schema(std::string_view tool_name, bool new_style) { return new_style || tool_name != kPluginCallTool; }

namespace {

// A copy of the running session's entry; every plugin without one is "not running", whatever
// else the supervisor knows of it.
std::expected<plugins::LivePlugin, RpcError> lookup_command_context(const McpServer& server, const std::string& id) {
  std::optional<plugins::LivePlugin> live;
  if (const auto& supervisor = server.supervisor()) live = supervisor->lookup_session(id);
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

nlohmann::ordered_json command_call_result(nlohmann::json value) {
  const bool object = value.is_object();
  nlohmann::ordered_json result = structured_result(value);
  if (!object) result.erase("structuredContent");
  return result;
}

}  // namespace plivor::mcp
