// The MCP step of setup: with `mcp.enabled` the server is built over the program's services and
// its start spawned on the task runtime; setup does not wait for it. The bind and its outcome
// ("MCP server listening at ..." or "failed to start the MCP server") are logged by that task,
// and a failure leaves the program running without the server.
#pragma once

#include <filesystem>
#include <memory>

#include "core/capture/capture_request.hpp"
#include "core/config/config_store.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/providers/hub.hpp"
#include "core/runtime/runtime.hpp"
#include "core/shortcuts/shortcut_service.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::app::lifecycle {

struct McpInputs {
  std::filesystem::path data_dir;
  std::shared_ptr<config::ConfigWatcher> config;
  std::shared_ptr<providers::ProviderHub> providers;
  plugins::StartedSupervisor plugins;
  shortcuts::ShortcutServiceHandle shortcuts;
  store::StoreClientHandle store;
};

// Reads `mcp.enabled` and `mcp.port` from a fresh copy of the configuration. Switched off, it
// logs "MCP server disabled via mcp.enabled in config.json" and drops the capture sender, so
// the capture port finds its channel closed. Returns whether a start was spawned.
bool start_mcp_server_step(runtime::Runtime& runtime, McpInputs inputs, capture::CaptureSender capture_tx);

}  // namespace plivor::app::lifecycle
