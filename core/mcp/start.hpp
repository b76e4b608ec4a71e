#pragma once
// Starting the MCP endpoint. Setup calls start_mcp_server() once (after the forwarding tasks,
// before the tray) and does not wait: the outcome is only logged, a failure never holds setup
// up. Nothing stops the server afterwards; it ends with the runtime.
//
// Threads: start_mcp_server() from any thread that is not one of the runtime's.

#include "core/mcp/http_endpoint.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/runtime/runtime.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>

namespace plivor::mcp {

// Binds 127.0.0.1:<port>, starts the server task, logs "MCP server listening at ..." (or
// "failed to start the MCP server") under the target `plivor`. Returns the bound endpoint, or
// the start error for a caller that reports it itself.
std::expected<std::shared_ptr<McpEndpoint>, McpStartError> start_mcp_endpoint(runtime::Runtime& runtime,
                                                                              McpServer server,
                                                                              EndpointOptions options);

// start_mcp_endpoint as the start task; empty when the start failed.
boost::asio::awaitable<std::shared_ptr<McpEndpoint>> run_mcp_server(runtime::Runtime& runtime, McpServer server,
                                                                    EndpointOptions options);

// Runs the endpoint until `shutdown` is cancelled; logs an error end.
boost::asio::awaitable<void> mcp_server_task(std::shared_ptr<McpEndpoint> endpoint, runtime::CancellationToken shutdown);

// Spawns run_mcp_server on the runtime and drops its handle.
void start_mcp_server(runtime::Runtime& runtime, McpServer server, std::uint16_t port);

}  // namespace plivor::mcp
