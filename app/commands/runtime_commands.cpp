/*
 * Starts the managed Python runtime's provisioning again and carries its progress back to the
 * windows. The command hands a coroutine to the state's spawner and answers null, so the result
 * never travels in the answer; the forwarding loop reads statuses from a broadcast channel and
 * emits them as JSON.
 */
#include "app/commands/runtime_commands.hpp"

#include <variant>

#include "app/commands/app_state.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

// One provisioning; the outcome reaches the windows only as the published status.
asio::awaitable<void> retry_provisioning_task(std::shared_ptr<plugins::ManagedPythonRuntime> python) {
  (void)co_await python->provision();
}

CommandResult retry_provisioning(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  // Without a runtime or a spawner nothing starts, and the answer is null all the same. The task
  // takes its own shared pointer, which keeps the runtime alive until provisioning ends.
  if ((*state)->python && (*state)->spawn) (*state)->spawn(retry_provisioning_task((*state)->python));
  return ordered_json();
}

}  // namespace

asio::awaitable<void> forward_runtime_status(runtime::BroadcastChannel<plugins::RuntimeStatus>::Receiver statuses,
                                             std::function<void(std::string_view, const ordered_json&)> emit) {
  for (;;) {
    auto next = co_await statuses.recv();
    if (next) {
      if (emit) emit(runtime_status_event, ordered_json::parse(plugins::serialize_runtime_status(*next)));
      continue;
    }
    if (const auto* lagged = std::get_if<runtime::Lagged>(&next.error())) {
      logging::warn(runtime_target, "runtime status listener lagged", {{"skipped", lagged->missed}});
      continue;
    }
    co_return;  // closed: every sender is gone
  }
}

void bind_runtime_commands(Dispatcher& dispatcher) { dispatcher.bind_sync("retry_provisioning", retry_provisioning); }

}  // namespace plivor::app::commands
