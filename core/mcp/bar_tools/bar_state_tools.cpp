/*
 * Answers the tools that report the bar's state and the providers' samples, and those that move
 * the bar and reorder its tiles. The readers work on copies taken at the time of the call, while
 * the two writers hand write_config a callback that edits a copy of the configuration. The owner
 * lookup and the save error text that write_config relies on are defined here too.
 */
#include <algorithm>
#include <utility>

#include "core/mcp/bar_tools/bar_tools.hpp"
#include "core/mcp/bar_tools/config_write.hpp"
#include "core/mcp/plugin_tools.hpp"

namespace plivor::mcp {

std::expected<config::ConfigWatcher*, RpcError> config_owner(const McpServer& server) {
  // The result is a plain pointer that keeps nothing alive, so the owner has to outlast its use.
  if (!server.config()) return std::unexpected(RpcError{kInternalError, "the configuration is not available", {}});
  return server.config().get();
}

RpcError persist_error(const config::ConfigError& error) {
  return RpcError{kInternalError, "cannot persist config: " + error.message(), {}};
}

std::expected<BarStateResult, RpcError> bar_get_state(const McpServer& server) {
  auto owner = config_owner(server);
  if (!owner) return std::unexpected(std::move(owner.error()));
  // The moves below empty only this local copy, never the live configuration.
  config::PlivorConfig current = (*owner)->current_config();
  BarStateResult state;
  state.layout = std::move(current.layout);
  state.z_order = current.z_order;
  state.language = std::move(current.language);
  state.theme = std::move(current.theme);
  state.plugin_order = std::move(current.plugin_order);
  state.plugins_hidden = std::move(current.plugins_hidden);
  state.plugins_deactivated = std::move(current.plugins_deactivated);
  state.shortcuts = std::move(current.shortcuts);
  state.effects = std::move(current.effects);
  state.appearance = std::move(current.appearance);
  state.popups = std::move(current.popups);
  state.mcp = current.mcp;
  state.settings_window = current.settings_window;
  // The plugins come from a separate call made after the copy was taken, not from `current`.
  state.plugins = collect_plugin_infos(server);
  return state;
}

std::expected<AckResult, RpcError> bar_set_position(const McpServer& server, BarSetPositionParams params) {
  auto moved = write_config(server, [&](const config::PlivorConfig& current)
                                        -> std::expected<std::pair<config::PlivorConfig, bool>, RpcError> {
    config::PlivorConfig next = current;
    next.layout.position = params.position;
    // write_config needs an outcome beside the configuration; this bool only fills that place and
    // is not read.
    return std::pair{std::move(next), true};
  });
  if (!moved) return std::unexpected(std::move(moved.error()));
  return AckResult{std::string("bar moved to layout.position=") +
                   (params.position == config::BarPosition::top ? "top" : "bottom")};
}

std::expected<AckResult, RpcError> plugin_order_set(const McpServer& server, PluginOrderSetParams params) {
  auto ordered = write_config(server, [&](const config::PlivorConfig& current)
                                          -> std::expected<std::pair<config::PlivorConfig, bool>, RpcError> {
    config::PlivorConfig next = current;
    // Moving the order out means the callback can deliver it only once; params.order is not read
    // again afterwards.
    next.plugin_order = std::move(params.order);
    return std::pair{std::move(next), true};
  });
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  return AckResult{"tile order updated"};
}

std::expected<ProviderSnapshotResult, RpcError> provider_snapshot(const McpServer& server) {
  ProviderSnapshotResult result;
  // Without providers the answer is an empty list, not an error.
  if (server.providers()) result.providers = server.providers()->snapshot();
  // Byte order of the keys: cpu:10000 before cpu:2000.
  std::sort(result.providers.begin(), result.providers.end(),
            [](const providers::ProviderEvent& a, const providers::ProviderEvent& b) { return a.key < b.key; });
  return result;
}

}  // namespace plivor::mcp
