#pragma once
// The shortcut tools and the application search: list, pin, unpin and launch the bar's pinned
// shortcuts and find installed applications to pin. What a shortcut is belongs to the shortcut
// service; these bodies decode, hold the configuration lock while they change the pinned list,
// and turn the service's errors into MCP errors.
//
// Threads: the bodies run on the call's task. Every wait for the shortcut worker (the
// application scan, icons, a launch) runs on the blocking pool; the configuration lock is held
// only for the copy-change-write of add and remove, never across such a wait.

#include <expected>

#include <boost/asio/awaitable.hpp>

#include "core/mcp/catalogue/params.hpp"
#include "core/mcp/catalogue/router_records.hpp"
#include "core/mcp/catalogue/shortcut_types.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/shortcuts/shortcut_error.hpp"

namespace plivor::mcp {

// The error's text; -32603 for failures of the system (ReadFailed, LaunchFailed, Io), -32602 for
// every refusal.
RpcError shortcut_error_to_mcp(const shortcuts::ShortcutError& error);

boost::asio::awaitable<std::expected<ShortcutListResult, RpcError>> shortcut_list(const McpServer& server);
boost::asio::awaitable<std::expected<AckResult, RpcError>> shortcut_add(const McpServer& server, ShortcutAddParams params);
std::expected<AckResult, RpcError> shortcut_remove(const McpServer& server, ShortcutIdParams params);
boost::asio::awaitable<std::expected<AckResult, RpcError>> shortcut_launch(const McpServer& server, ShortcutIdParams params);
boost::asio::awaitable<std::expected<AppSearchResult, RpcError>> app_search(const McpServer& server, AppSearchParams params);

class ToolBodies;
// Binds the four shortcut tools and app_search.
void bind_shortcut_tools(ToolBodies& bodies);

}  // namespace plivor::mcp
