/*
 * Carries out changes to a plugin and answers each with a sentence that tells what happened.
 * Actions and removals go through the supervisor, while visibility and activation are edits of the
 * configuration. A bad argument is refused with the invalid-params code, and a configuration that
 * cannot be saved gives the internal-error code. The functions keep no state of their own: they
 * read the server's supervisor and configuration, either of which may be absent, and check for
 * that before use.
 */
#include "core/mcp/plugin_state_tools.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "core/config/config_store.hpp"
#include "core/text/quote.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/mcp/tool_schema.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/runtime/task.hpp"
#include "core/text/quote.hpp"

namespace plivor::mcp {

namespace fs = std::filesystem;

namespace {

std::string in_quotes(std::string_view text) { return text::quote_escaped(text); }

// These two differ only in the code: one blames the caller's arguments, the other the server's
// side. The message is taken by value and moved, so callers can build it in place.
RpcError invalid(std::string message) { return {kInvalidParams, std::move(message), {}}; }
RpcError internal(std::string message) { return {kInternalError, std::move(message), {}}; }
// Shared by both configuration edits, so a failed save reads the same from either tool.
RpcError not_persisted(const config::ConfigError& error) { return internal("cannot persist config: " + error.message()); }

// The tile a key names must exist, with the texts of the action tool for an unknown plugin or
// tile. Without a supervisor only the plugin's folder can be looked for.
std::expected<void, RpcError> check_tile_key(const McpServer& server, const std::string& key) {
  constexpr std::string_view prefix = "plugin:";
  // The search starts after the prefix, at index 7. A key shorter than that gives npos instead of
  // failing, so it may run before the prefix itself is checked.
  const auto colon = key.find(':', prefix.size());
  // Both parts must be non-empty. For "plugin:clock:main" the second colon is at 12, giving id
  // "clock" and tile "main"; "plugin::main" fails because the colon is at 7, and "plugin:clock:"
  // because nothing follows it. Only the first colon after the prefix splits, so a tile id may
  // itself contain one.
  if (!key.starts_with(prefix) || colon == std::string::npos || colon == prefix.size() || colon + 1 == key.size()) {
    return std::unexpected(invalid("tile key " + in_quotes(key) +
                                   " names no tile; a tile key reads plugin:<pluginId>:<tileId> as bar_get_state lists it"));
  }
  const std::string id = key.substr(prefix.size(), colon - prefix.size());
  const std::string tile = key.substr(colon + 1);
  using plugins::PluginActionError;
  const auto& supervisor = server.supervisor();
  // In this branch the tile part stays unchecked, because no manifest is at hand to compare it
  // with.
  if (!supervisor) {
    if (auto folder = installed_plugin_folder(server, id); !folder) return std::unexpected(std::move(folder.error()));
    return {};
  }
  for (const auto& known : supervisor->known_plugins()) {
    // A plugin known without a manifest declares no tiles to compare, so it is passed over and
    // ends in the same refusal as an unknown id.
    if (known.id != id || !known.manifest) continue;
    const auto& tiles = known.manifest->tiles;
    if (std::any_of(tiles.begin(), tiles.end(), [&](const plugins::PluginTileDef& t) { return t.id == tile; })) return {};
    PluginActionError error = PluginActionError::of(PluginActionError::Kind::UnknownTile, id);
    error.tile = tile;
    // The declared ids travel with the error so that its message can draw on them.
    for (const auto& t : tiles) error.declared.push_back(t.id);
    return std::unexpected(invalid(error.message()));
  }
  return std::unexpected(invalid(PluginActionError::of(PluginActionError::Kind::NotRegistered, id).message()));
}

}  // namespace

// Checks run from cheap to costly: the id's form, the supervisor's presence, the actions the live
// session announced, and only then the queueing, which may suspend.
boost::asio::awaitable<std::expected<AckResult, RpcError>> plugin_action(const McpServer& server,
                                                                          PluginActionParams params) {
  if (auto valid = validate_plugin_id(params.id); !valid) co_return std::unexpected(valid.error());
  const auto& supervisor = server.supervisor();
  if (!supervisor) {
    // With no supervisor nothing can be registered, so the answer has the wording used for an
    // unregistered plugin.
    co_return std::unexpected(invalid(
        plugins::PluginActionError::of(plugins::PluginActionError::Kind::NotRegistered, params.id).message() +
        std::string(kActionRefusalSuffix)));
  }
  // A run that said which actions a tile handles gets no other: queued, it would fail only in
  // the plugin's log. The unknown plugin or tile is send_action's to refuse.
  if (auto live = supervisor->lookup_session(params.id); live && live->actions) {
    // A tile missing from the announced map is not refused here; it goes on to send_action like a
    // plugin that announced nothing.
    if (auto tile = live->actions->find(params.tile); tile != live->actions->end()) {
      const auto& names = tile->second;
      if (std::find(names.begin(), names.end(), params.action) == names.end()) {
        std::string text = "plugin " + in_quotes(params.id) + " tile " + in_quotes(params.tile) + " has no action " +
                           in_quotes(params.action) + "; its actions: ";
        for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? ", " : "") + text::escaped(names[i]);
        co_return std::unexpected(invalid(text + std::string(kActionRefusalSuffix)));
      }
    }
  }
  auto sent = co_await supervisor->send_action(params.id, params.tile, params.action, std::move(params.value));
  // Success means the action was accepted for delivery, not that the plugin has handled it, which
  // is why the answer below says "queued".
  if (!sent) co_return std::unexpected(invalid(sent.error().message() + std::string(kActionRefusalSuffix)));
  co_return AckResult{"queued action " + in_quotes(params.action) + " for plugin " + in_quotes(params.id) + " tile " +
                      in_quotes(params.tile)};
}

// Adds or removes one key in the hidden list. Asking for the state a tile already has is a success
// that says nothing changed.
std::expected<AckResult, RpcError> plugin_set_visible(const McpServer& server, const PluginSetVisibleParams& params) {
  const auto& config = server.config();
  if (!config) return std::unexpected(internal("cannot persist config: the configuration owner is not running"));
  // A key already hidden can always be shown again, so an entry left by a removed plugin can go.
  const auto hidden = config->current_config().plugins_hidden;
  // This first look only decides whether the key must name an existing tile. The edit below
  // searches the list again, since the configuration may have changed in between.
  if (std::find(hidden.begin(), hidden.end(), params.tile_id) == hidden.end()) {
    if (auto known = check_tile_key(server, params.tile_id); !known) return std::unexpected(std::move(known.error()));
  }
  // The edit itself has no way to fail, so this type only fills the error slot that update asks
  // for. That is why the error can be read as a ConfigError below without testing which kind it
  // holds; an edit that returned NoError would make that std::get throw.
  struct NoError {};
  auto changed = config->update(
      [&](const config::PlivorConfig& current) -> std::expected<std::pair<config::PlivorConfig, bool>, NoError> {
        const auto& hidden = current.plugins_hidden;
        const bool found = std::find(hidden.begin(), hidden.end(), params.tile_id) != hidden.end();
        // The edit starts from a full copy of the current configuration, so every setting but the
        // hidden list is carried over as it is.
        config::PlivorConfig next = current;
        if (found && params.visible) {
          std::erase(next.plugins_hidden, params.tile_id);  // every copy a hand edit left
          return std::pair{std::move(next), true};
        }
        if (!found && !params.visible) {
          next.plugins_hidden.push_back(params.tile_id);
          return std::pair{std::move(next), true};
        }
        // Reached when the list already agrees with the request; the false becomes the "was
        // already" answer.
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
  const auto& supervisor = server.supervisor();
  std::optional<fs::path> folder;
  if (supervisor) {
    // When a supervisor runs, its answer is final and the disk is not searched. Without one, a
    // folder under plugins is enough, and an error while looking counts as no folder.
    folder = supervisor->installed_folder(params.id);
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

// Builds the answer from the report alone and touches no files, so it must be given a report of a
// finished removal.
std::string removal_message(std::string_view id, const plugins::RemovalReport& report) {
  std::string out = "permanently deleted plugin " + in_quotes(id) + " from " + path_text(report.folder);
  // The cleaned leftovers are a list of ids; only this plugin's own id in it means that its data
  // or log was deleted.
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
  // Held as a copy, not a reference, so the coroutine keeps its own handle while it is suspended
  // in the join.
  const auto supervisor = server.supervisor();
  if (!supervisor) co_return std::unexpected(internal("cannot delete plugin " + in_quotes(params.id) + ": no plugin supervisor runs"));
  // The supervisor owns the removal: a caller that goes away drops only this wait, so no plugin
  // is left half removed.
  const boost::asio::any_io_executor executor =
      supervisor->executor() ? supervisor->executor() : co_await boost::asio::this_coro::executor;
  // The task runs on the supervisor's executor when it has one, else on the executor of this call.
  // The join suspends the call until the removal has reported.
  auto removal = runtime::spawn(executor, supervisor->remove(params.id));
  auto removed = co_await removal.join();
  if (!removed) {
    const auto& error = removed.error();
    // Only an input/output failure counts as the server's fault; every other kind is put down to
    // the request.
    const int code = error.kind == plugins::RemoveError::Kind::Io ? kInternalError : kInvalidParams;
    co_return std::unexpected(RpcError{code, error.message(), {}});
  }
  co_return AckResult{removal_message(params.id, *removed)};
}

}  // namespace plivor::mcp
