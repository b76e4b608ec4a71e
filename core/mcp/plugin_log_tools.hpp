#pragma once
// plugin_logs: a plugin's own log entries beside the program's log lines that name it, or the
// program's whole log, filtered by level, substring and count; and the router group that
// registers it.
//
// Threads: the body runs on the call's task and reads the files as blocking calls on the worker
// thread; it keeps nothing between calls.

#include <cstdint>
#include <expected>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/mcp/tool_router.hpp"

namespace plivor::mcp {

inline constexpr std::size_t kDefaultLogLimit = 100;

// An optional count from one argument value: null is absent, an integer from 0 up is the count;
// a negative integer, a number written with a fraction or an exponent, or another type fails
// with the decoder's text.
std::expected<std::optional<std::uint64_t>, json::Error> json_param_to_u64(const nlohmann::json& value);

std::expected<PluginLogsResult, RpcError> plugin_logs(const McpServer& server, const PluginLogsParams& params);

// Decodes PluginLogsParams, `limit` through json_param_to_u64, and runs plugin_logs.
boost::asio::awaitable<CallOutcome> plugin_logs_route(ToolCallContext context);

// plugin_logs.
ToolRouter plugin_log_tool_router();

}  // namespace plivor::mcp
