#pragma once
// The tools that act on the bar as a whole: its state and edge, any configuration value by
// dotted path, the tile order, the providers' latest samples, and the two capture tools that
// reach the bar's windows through the capture channel.
//
// Threads: every body runs on the call's task. The configuration writers hold the
// configuration lock from their copy through the file write and the broadcast; the capture
// tools suspend only on their answer slot.

#include <expected>

#include "core/capture/capture_request.hpp"
#include "core/mcp/catalogue/kit_types.hpp"
#include "core/mcp/catalogue/params.hpp"
#include "core/mcp/catalogue/router_records.hpp"
#include "core/mcp/catalogue/tool_table.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/runtime/clock.hpp"

#include <boost/asio/awaitable.hpp>

namespace plivor::mcp {

std::expected<BarStateResult, RpcError> bar_get_state(const McpServer& server);
std::expected<AckResult, RpcError> bar_set_position(const McpServer& server, BarSetPositionParams params);
std::expected<SettingsGetResult, RpcError> settings_get(const McpServer& server, SettingsGetParams params);
std::expected<AckResult, RpcError> settings_set(const McpServer& server, SettingsSetParams params);
std::expected<AckResult, RpcError> plugin_order_set(const McpServer& server, PluginOrderSetParams params);
std::expected<ProviderSnapshotResult, RpcError> provider_snapshot(const McpServer& server);

// The capture tools on a clock of the caller's (the bound bodies use the program's clock).
boost::asio::awaitable<std::expected<ContentResult, RpcError>> bar_ui_state(capture::CaptureSender sender,
                                                                            BarUiStateParams params,
                                                                            runtime::Clock& clock);
boost::asio::awaitable<std::expected<ContentResult, RpcError>> bar_screenshot(capture::CaptureSender sender,
                                                                              BarScreenshotParams params,
                                                                              runtime::Clock& clock);

class ToolBodies;
// Binds the eight tools above.
void bind_bar_tools(ToolBodies& bodies);

}  // namespace plivor::mcp
