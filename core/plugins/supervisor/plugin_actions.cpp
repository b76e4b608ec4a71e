/*
 * Carries out tile actions and restarts for one plugin id and words their refusals. The two public
 * methods pass their shared state into free coroutines, which keep it alive until they finish. An
 * action looks up the plugin under the registry lock, queues an event on its control channel and
 * waits for the acknowledgement without the lock. A restart works under the plugin's lifecycle
 * guard, so it cannot overlap a folder reload or another restart of that id.
 */
#include "core/plugins/supervisor/plugin_actions.hpp"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/logging/log.hpp"
#include "core/plugins/supervisor/file_checks.hpp"
#include "core/plugins/supervisor/start_plugin.hpp"
#include "core/plugins/supervisor/supervisor_state.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/text/quote.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace log = plivor::logging;
using namespace asio::experimental::awaitable_operators;
using Kind = PluginActionError::Kind;

std::string PluginActionError::message() const {
  switch (kind) {
    case Kind::Failed: return text;
    case Kind::NotRegistered: return "no plugin with id " + text::quote_escaped(text) + " is registered";
    case Kind::NotRunning: return "plugin " + text::quote_escaped(text) + " is not running";
    case Kind::Busy: return "plugin " + text::quote_escaped(text) + " is busy and did not accept the action; try again";
    case Kind::UnknownTile: {
      // Lists the declared ids after the refused one, so tiles `a` and `b` end the message with
      // `declared tiles: a, b`.
      std::string out = "plugin " + text::quote_escaped(text) + " has no tile " + text::quote_escaped(tile) + "; declared tiles: ";
      for (std::size_t i = 0; i < declared.size(); ++i) out += (i > 0 ? ", " : "") + text::escaped(declared[i]);
      return out;
    }
    case Kind::Deactivated:
      return "plugin " + text::quote_escaped(text) + " is deactivated: remove it from \"pluginsDeactivated\" in config.json to run it again";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return text;
}

namespace {

asio::awaitable<std::expected<void, PluginActionError>> deliver_tile_action(std::shared_ptr<SupervisorState> supervisor,
                                                                            std::string plugin_id, std::string tile_id,
                                                                            std::string action,
                                                                            std::optional<nlohmann::json> value) {
  // The sender is copied out under the lock and used after it. A mutex must not stay locked across
  // a co_await, where the coroutine may resume on another thread.
  ControlSender control;
  {
    std::lock_guard lock(supervisor->registry_mutex);
    auto it = supervisor->registry.find(plugin_id);
    if (it == supervisor->registry.end()) co_return std::unexpected(PluginActionError::of(Kind::NotRegistered, plugin_id));
    // This reference is good only while the lock is held, so the error below copies the tile ids.
    const auto& tiles = it->second.loaded.tiles;
    if (std::none_of(tiles.begin(), tiles.end(), [&](const PluginTileDef& t) { return t.id == tile_id; })) {
      PluginActionError error = PluginActionError::of(Kind::UnknownTile, plugin_id);
      error.tile = tile_id;
      for (const auto& t : tiles) error.declared.push_back(t.id);
      co_return std::unexpected(std::move(error));
    }
    control = it->second.control;
  }
  // A null value is no value, whoever sends it: the plugin's event then has no "value" key.
  if (value && value->is_null()) value.reset();
  // The sending half travels with the event and the receiving half stays here, to be awaited
  // below.
  auto [ack, acked] = runtime::OneShot<std::monostate>::create();
  // Reserve a place without waiting: a full channel is a busy plugin, a closed one a stopped one.
  if (!control.try_send(control::TileEvent{tile_id, action, std::move(value), std::move(ack)})) {
    co_return std::unexpected(PluginActionError::of(control.is_open() ? Kind::Busy : Kind::NotRunning, plugin_id));
  }
  runtime::Clock& clock = supervisor->clock();
  // Whichever finishes first decides: index 0 is the acknowledgement channel, index 1 the 3 second
  // limit. Busy from the limit means that no acknowledgement came in time, not that the event was
  // turned away.
  auto answer = co_await (acked.recv() || clock.sleep_until(clock.now() + action_ack_limit));
  if (answer.index() == 1) co_return std::unexpected(PluginActionError::of(Kind::Busy, plugin_id));
  // An empty answer means that the sending half went away unused, as when the plugin stops with
  // the event still pending.
  if (!std::get<0>(answer)) co_return std::unexpected(PluginActionError::of(Kind::NotRunning, plugin_id));
  co_return std::expected<void, PluginActionError>{};
}

asio::awaitable<std::expected<void, PluginActionError>> restart_plugin(std::shared_ptr<SupervisorState> supervisor,
                                                                       std::string plugin_id,
                                                                       std::function<void()> before_start) {
  // No path is built from an id that breaks the rule, and no such id is ever registered.
  if (!is_valid_plugin_id(plugin_id)) co_return std::unexpected(PluginActionError::of(Kind::NotRegistered, plugin_id));
  auto guard = co_await acquire_lifecycle_guard(*supervisor, plugin_id);
  if (!guard) co_return std::unexpected(PluginActionError::of(Kind::NotRunning, plugin_id));
  // Read after the guard is held, so a deactivation made during the wait counts. Without a config
  // store the list is empty and no restart is refused on this ground.
  const auto deactivated = supervisor->config ? supervisor->config->current_config().plugins_deactivated
                                              : std::vector<std::string>{};
  if (std::find(deactivated.begin(), deactivated.end(), plugin_id) != deactivated.end())
    co_return std::unexpected(PluginActionError::of(Kind::Deactivated, plugin_id));
  // The entry leaves the registry before the stop is awaited, so an action sent meanwhile is
  // answered with NotRegistered instead of reaching an instance that is going down.
  if (auto entry = remove_registry_entry(*supervisor, plugin_id)) {
    log::info(supervisor_target, "restart requested; stopping current instance", {{"plugin", plugin_id}});
    // Copied first, because the entry is moved into the stop call and the folder is needed after
    // it.
    const auto folder = entry->folder;
    co_await stop_lifecycle_task(supervisor->clock(), std::move(*entry));
    // Runs after the old instance has stopped and before the new one starts. It is not called when
    // the restart is refused.
    if (before_start) before_start();
    start_plugin_folder(*supervisor, folder);
    co_return std::expected<void, PluginActionError>{};
  }
  // Nothing is registered, but a folder named after the id may still hold a manifest, for instance
  // one that could not be started before. Success on either path says that a start was requested;
  // how it went is not part of the result.
  const auto folder = supervisor->plugins_dir() / plugin_id;
  if (detail::names_regular_file(folder / "plivor.json")) {
    if (before_start) before_start();
    start_plugin_folder(*supervisor, folder);
    co_return std::expected<void, PluginActionError>{};
  }
  co_return std::unexpected(PluginActionError::of(Kind::NotRegistered, plugin_id));
}

}  // namespace

asio::awaitable<std::expected<void, PluginActionError>> PluginSupervisor::send_action(
    std::string plugin_id, std::string tile_id, std::string action, std::optional<nlohmann::json> value) const {
  // The awaitable owns its copies of the state and arguments, so it does not depend on this object
  // living on.
  return deliver_tile_action(state_, std::move(plugin_id), std::move(tile_id), std::move(action), std::move(value));
}

asio::awaitable<std::expected<void, PluginActionError>> PluginSupervisor::restart(std::string plugin_id,
                                                                                    std::function<void()> before_start) const {
  return restart_plugin(state_, std::move(plugin_id), std::move(before_start));
}

}  // namespace plivor::plugins
