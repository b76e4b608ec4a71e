#include "core/mcp/plugin_state_tools.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "core/config/config_store.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/mcp/route.hpp"
#include "core/mcp/tool_schema.hpp"
#include "core/plugins/supervisor/plugin_actions.hpp"
#include "core/runtime/task.hpp"

namespace plivor::mcp {

namespace fs = std::filesystem;

namespace {

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

RpcError invalid(std::string message) { return {kInvalidParams, std::move(message), {}}; }
RpcError internal(std::string message) { return {kInternalError, std::move(message), {}}; }
RpcError not_persisted(const config::ConfigError& error) { return internal("cannot persist config: " + error.message()); }

}  // namespace

boost::asio::awaitable<std::expected<AckResult, RpcError>> plugin_action(const McpServer& server,
                                                                          PluginActionParams params) {
  if (auto valid = validate_plugin_id(params.id); !valid) co_return std::unexpected(valid.error());
  const auto& supervisor = server.supervisor().supervisor;
  if (!supervisor) {
    co_return std::unexpected(invalid(
        plugins::PluginActionError::of(plugins::PluginActionError::Kind::NotRegistered, params.id).message() +
        std::string(kActionRefusalSuffix)));
  }
  auto sent = co_await plugins::deliver_tile_action(supervisor, params.id, params.tile, params.action,
                                                    std::move(params.value));
  if (!sent) co_return std::unexpected(invalid(sent.error().message() + std::string(kActionRefusalSuffix)));
  co_return AckResult{"queued action " + in_quotes(params.action) + " for plugin " + in_quotes(params.id) + " tile " +
                      in_quotes(params.tile)};
}

std::expected<AckResult, RpcError> plugin_set_visible(const McpServer& server, const PluginSetVisibleParams& params) {
  const auto& config = server.config();
  if (!config) return std::unexpected(internal("cannot persist config: the configuration owner is not running"));
  struct NoError {};
  auto changed = config->update(
      [&](const config::PlivorConfig& current) -> std::expected<std::pair<config::PlivorConfig, bool>, NoError> {
        const auto& hidden = current.plugins_hidden;
        const bool found = std::find(hidden.begin(), hidden.end(), params.tile_id) != hidden.end();
        config::PlivorConfig next = current;
        if (found && params.visible) {
          std::erase(next.plugins_hidden, params.tile_id);  // every copy a hand edit left
          return std::pair{std::move(next), true};
        }
        if (!found && !params.visible) {
          next.plugins_hidden.push_back(params.tile_id);
          return std::pair{std::move(next), true};
        }
        return std::pair{std::move(next), false};
      });
  if (!changed) return std::unexpected(not_persisted(std::get<config::ConfigError>(changed.error())));
  const std::string tile = "tile " + in_quotes(params.tile_id);
  if (!*changed) return AckResult{tile + " was already " + (params.visible ? "visible" : "hidden") + "; nothing changed"};
  if (params.visible) return AckResult{tile + " is shown again"};
  return AckResult{tile + " is hidden; its plugin keeps running \u2014 use plugin_set_active to stop the process"};
}

std::expected<AckResult, RpcError> plugin_set_active(const McpServer& server, const PluginSetActiveParams& params) {
  if (auto valid = validate_plugin_id(params.id); !valid) return std::unexpected(valid.error());
  const auto& supervisor = server.supervisor().supervisor;
  std::optional<fs::path> folder;
  if (supervisor) {
    folder = plugins::find_installed_plugin_entry(*supervisor, params.id);
  } else if (std::error_code ec; fs::is_directory(server.data_dir() / "plugins" / params.id, ec)) {
    folder = server.data_dir() / "plugins" / params.id;
  }
  if (!folder) {
    return std::unexpected(
        invalid("no plugin " + in_quotes(params.id) + " is installed; plugin_list shows the ids that exist"));
  }
  const auto& config = server.config();
  if (!config) return std::unexpected(internal("cannot persist config: the configuration owner is not running"));
  auto changed = config->set_plugin_deactivated(params.id, params.active);
  if (!changed) return std::unexpected(not_persisted(changed.error()));
  const std::string plugin = "plugin " + in_quotes(params.id);
  if (!*changed) {
    return AckResult{plugin + " was already " + (params.active ? "active" : "deactivated") + "; nothing changed"};
  }
  // The reconciler acts on the change after this answer, so the stop is told as under way.
  if (params.active) return AckResult{plugin + " is now active; its process is starting"};
  return AckResult{plugin + " is now deactivated; its process is being stopped and its tiles leave the bar"};
}

std::string removal_message(std::string_view id, const plugins::RemovalReport& report) {
  std::string out = "permanently deleted plugin " + in_quotes(id) + " from " + path_text(report.folder);
  const auto& cleaned = report.removed_leftovers;
  out += std::find(cleaned.begin(), cleaned.end(), id) != cleaned.end() ? "; its data directory and log file went with it"
                                                                         : "; it had no data directory or log file";
  if (report.was_deactivated) out += " (it was deactivated; that entry was dropped too)";
  if (!report.dropped_tiles.empty()) {
    out += "; " + std::to_string(report.dropped_tiles.size()) + " tile id(s) dropped from pluginOrder/pluginsHidden: ";
    for (std::size_t i = 0; i < report.dropped_tiles.size(); ++i) out += (i > 0 ? ", " : "") + report.dropped_tiles[i];
  }
  return out;
}

boost::asio::awaitable<std::expected<AckResult, RpcError>> plugin_remove(const McpServer& server, PluginIdParams params) {
  const auto supervisor = server.supervisor().supervisor;
  if (!supervisor) co_return std::unexpected(internal("cannot delete plugin " + in_quotes(params.id) + ": no plugin supervisor runs"));
  // The supervisor owns the removal: a caller that goes away drops only this wait, so no plugin
  // is left half removed.
  const boost::asio::any_io_executor executor =
      supervisor->executor ? supervisor->executor : co_await boost::asio::this_coro::executor;
  auto removal = runtime::spawn(executor, plugins::remove_plugin_permanently(supervisor, params.id));
  auto removed = co_await removal.join();
  if (!removed) {
    const auto& error = removed.error();
    const int code = error.kind == plugins::RemoveError::Kind::Io ? kInternalError : kInvalidParams;
    co_return std::unexpected(RpcError{code, error.message(), {}});
  }
  co_return AckResult{removal_message(params.id, *removed)};
}

namespace {

constexpr std::string_view kActionDescription =
    "Send one UI action to a tile of a running plugin, exactly as a click on a `data-action` element, a form submit or "
    "a context-menu entry in the bar would. `tile` is the manifest-local tile id (e.g. `folder`), NOT the tile key "
    "`plugin:<id>:<tile>`; `value` is handed over unchanged. Success means the plugin's session queued the event; it "
    "does not wait for the plugin's handler or its next render \u2014 take a screenshot or read plugin_logs for that.";
constexpr std::string_view kSetActiveDescription =
    "Switch a plugin off (`active`=false: its process is stopped and its tiles leave the bar; it stays installed, "
    "listed as DEACTIVATED in `pluginsDeactivated`) or on again (`active`=true: its process starts). Answers as soon "
    "as the change is saved; plugin_list shows the new status once the supervisor has acted on it.";
constexpr std::string_view kSetVisibleDescription =
    "Hide one tile from the bar or show it again by its tile key `plugin:<id>:<tile>` (edits `pluginsHidden`). The "
    "plugin keeps running either way; use plugin_set_active to stop its process.";
constexpr std::string_view kRemoveDescription =
    "Delete a plugin for good: its process is stopped, its code folder, data directory and log file are deleted, and "
    "its entries in `pluginsDeactivated`, `pluginOrder` and `pluginsHidden` are dropped. Its settings block in "
    "`plugins` stays. This cannot be undone.";

}  // namespace

ToolRouter plugin_state_tool_router() {
  using Ack = std::expected<AckResult, RpcError>;
  ToolRouter router;
  router.add(tool_definition("plugin_action", kActionDescription, input_schema_of<PluginActionParams>(),
                             ack_result_output_schema()),
             make_route<PluginActionParams>([](const McpServer& server, PluginActionParams params) {
               return plugin_action(server, std::move(params));
             }));
  router.add(tool_definition("plugin_set_active", kSetActiveDescription, input_schema_of<PluginSetActiveParams>(),
                             ack_result_output_schema()),
             make_route<PluginSetActiveParams>(
                 [](const McpServer& server, PluginSetActiveParams params) -> boost::asio::awaitable<Ack> {
                   co_return plugin_set_active(server, params);
                 }));
  router.add(tool_definition("plugin_set_visible", kSetVisibleDescription, input_schema_of<PluginSetVisibleParams>(),
                             ack_result_output_schema()),
             make_route<PluginSetVisibleParams>(
                 [](const McpServer& server, PluginSetVisibleParams params) -> boost::asio::awaitable<Ack> {
                   co_return plugin_set_visible(server, params);
                 }));
  router.add(tool_definition("plugin_remove", kRemoveDescription, plugin_id_params_input_schema(),
                             ack_result_output_schema()),
             make_route<PluginIdParams>([](const McpServer& server, PluginIdParams params) {
               return plugin_remove(server, std::move(params));
             }));
  return router;
}

}  // namespace plivor::mcp
