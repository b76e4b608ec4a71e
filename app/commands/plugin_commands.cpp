/*
 * Removes an installed plugin by passing its id to the supervisor and waiting for the outcome. A
 * failure comes back as the error's message, and the store view is notified only after a
 * successful removal.
 */
#include "app/commands/plugin_commands.hpp"

#include "app/commands/app_state.hpp"
#include "app/commands/arguments.hpp"
#include "core/plugins/supervisor/supervisor.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

asio::awaitable<CommandResult> remove_plugin(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto plugin_id = decode_arg<std::string>(args, "pluginId");
  if (!plugin_id) co_return std::unexpected(plugin_id.error());
  auto supervisor = state_arg<plugins::PluginSupervisor>(call, "supervisor");
  if (!supervisor) co_return std::unexpected(supervisor.error());
  // The id lives in the coroutine's frame, so it stays valid while the removal is suspended.
  auto removed = co_await (*supervisor)->remove(*plugin_id);
  if (!removed) co_return std::unexpected(removed.error().message());
  // The store view shows installed copies, so it learns of every removal.
  if (auto state = state_arg<AppState>(call, "state"); state && (*state)->store)
    store::broadcast_store_change(*(*state)->store, store::StoreChangeReason::remove);
  // By now the plugin is gone, so a missing AppState or store only skips the broadcast and the
  // answer is still a null success.
  co_return ordered_json();
}

}  // namespace

void bind_plugin_commands(Dispatcher& dispatcher) { dispatcher.bind_async("remove_plugin", remove_plugin); }

}  // namespace plivor::app::commands
