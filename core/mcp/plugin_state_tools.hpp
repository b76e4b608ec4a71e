#pragma once
// The plugin tools that change a plugin's state: a tile action forwarded to a running plugin,
// switching a plugin off or on, hiding or showing one tile, and deleting a plugin for good.
//
// Threads: every body runs on the call's task. plugin_set_active and plugin_set_visible hold
// the configuration lock for one edit and never suspend; plugin_action waits at most 3 s for the
// plugin's session; plugin_remove waits for the supervisor's removal, which runs as the
// supervisor's own task.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/mcp/mcp_server.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/mcp/catalogue/params.hpp"
#include "core/mcp/tool_router.hpp"
#include "core/mcp/catalogue/types.hpp"
#include "core/plugins/supervisor/remove.hpp"

namespace plivor::mcp {

// Follows every refusal of plugin_action.
inline constexpr std::string_view kActionRefusalSuffix = "; use plugin_list to check the plugin id and running status";

boost::asio::awaitable<std::expected<AckResult, RpcError>> plugin_action(const McpServer& server,
                                                                          PluginActionParams params);
std::expected<AckResult, RpcError> plugin_set_visible(const McpServer& server, const PluginSetVisibleParams& params);
std::expected<AckResult, RpcError> plugin_set_active(const McpServer& server, const PluginSetActiveParams& params);
boost::asio::awaitable<std::expected<AckResult, RpcError>> plugin_remove(const McpServer& server, PluginIdParams params);

// The answer to a removal that went through, piece by piece.
std::string removal_message(std::string_view id, const plugins::RemovalReport& report);

}  // namespace plivor::mcp
