/*
 * Binds the MCP endpoint first, so a failure is known at once, and then serves it from a task of
 * its own. The start function spawns that whole sequence and returns without its outcome.
 */
#include "core/mcp/start.hpp"

#include "core/logging/log.hpp"

#include <fmt/format.h>

namespace plivor::mcp {

std::expected<std::shared_ptr<McpEndpoint>, McpStartError> start_mcp_endpoint(runtime::Runtime& runtime,
                                                                              McpServer server,
                                                                              EndpointOptions options) {
  auto bound = McpEndpoint::bind(runtime.executor(), std::move(server).with_blocking_pool(runtime),
                                 std::move(options));
  // Nothing has been spawned yet, so a failed bind leaves no task behind.
  if (!bound) {
    logging::error("plivor", "failed to start the MCP server", {{"error", bound.error().text()}});
    return bound;
  }
  // Nobody cancels the token: the server runs for the rest of the process.
  runtime::CancellationToken shutdown;
  // The task gets its own shared pointer, so the endpoint lives on even if the caller drops the
  // returned one.
  runtime.spawn(mcp_server_task(*bound, shutdown));
  // Asks the bound endpoint, so the log shows the address really in use.
  auto where = (*bound)->local_endpoint();
  std::string addr = fmt::format("{}:{}", where.address().to_string(), where.port());
  logging::info("plivor", fmt::format("MCP server listening at http://{}/mcp", addr), {{"addr", addr}});
  return bound;
}

boost::asio::awaitable<std::shared_ptr<McpEndpoint>> run_mcp_server(runtime::Runtime& runtime, McpServer server,
                                                                    EndpointOptions options) {
  co_return start_mcp_endpoint(runtime, std::move(server), std::move(options)).value_or(nullptr);
}

boost::asio::awaitable<void> mcp_server_task(std::shared_ptr<McpEndpoint> endpoint, runtime::CancellationToken shutdown) {
  try {
    co_await endpoint->serve(std::move(shutdown));
  } catch (const std::exception& e) {
    logging::error("plivor_core::mcp", "MCP server ended with an error", {{"error", e}});
  }
}

void start_mcp_server(runtime::Runtime& runtime, McpServer server, std::uint16_t port) {
  EndpointOptions options;
  options.port = port;
  // Captures nothing: parameters are kept in the coroutine's frame, whereas captures would vanish
  // with the lambda. The runtime stays a reference.
  auto task = [](runtime::Runtime& rt, McpServer s, EndpointOptions o) -> boost::asio::awaitable<void> {
    co_await run_mcp_server(rt, std::move(s), std::move(o));
  };
  runtime.spawn(task(runtime, std::move(server), std::move(options)));
}

}  // namespace plivor::mcp
