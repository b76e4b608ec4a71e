/*
 * Decides from one configuration snapshot whether the MCP server runs, then moves the services and
 * the capture sender into it.
 */
#include "app/lifecycle/mcp_setup.hpp"

#include "app/lifecycle/setup.hpp"
#include "core/logging/log.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/start.hpp"

namespace plivor::app::lifecycle {

bool start_mcp_server_step(runtime::Runtime& runtime, McpInputs inputs, capture::CaptureSender capture_tx) {
  // Taken before inputs.config is moved into the server, as the port is still needed afterwards.
  const auto settings = inputs.config->current_config().mcp;
  if (!settings.enabled) {
    logging::info(setup_target, "MCP server disabled via mcp.enabled in config.json");
    capture_tx.reset();  // the channel closes once its last sender is gone
    return false;
  }
  auto server = mcp::McpServer::create(std::move(inputs.data_dir), std::move(inputs.config), std::move(inputs.providers),
                                       std::move(inputs.plugins.supervisor), std::move(inputs.shortcuts), std::move(capture_tx));
  // The store client is still intact here, since the create call moved only other members.
  mcp::start_mcp_server(runtime, std::move(server).with_store_client(std::move(inputs.store)), settings.port);
  return true;
}

}  // namespace plivor::app::lifecycle
