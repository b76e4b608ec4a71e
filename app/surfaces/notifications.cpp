/*
 * Runs the two halves of a notification change: staging conceals the window, and a measure from
 * the page is checked, stored in the manager's state and handed on to presentation. Both are
 * coroutines, bound to the dispatcher under their command names.
 */
#include "app/surfaces/notifications.hpp"

#include "app/commands/arguments.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

boost::asio::awaitable<Result> set_notification_measure(SurfaceManager& manager, NotificationMeasure measure) {
  if (auto invalid = check_measure(measure)) co_return fail(*invalid);
  // Read only past the check: a rejected measure needs no copy of the configuration.
  const config::PlivorConfig config = manager.current_config();
  // Stored before presenting because present_notifications is handed only the manager and the
  // configuration, not the measure. If presenting fails, the measure stays stored.
  if (auto stored = manager.with_state([&](SurfaceState& s) { s.notification_measure = measure; }); !stored)
    co_return stored;
  auto presenting = present_notifications(manager, config);
  co_return co_await std::move(presenting);
}

boost::asio::awaitable<Result> stage_notification_update(SurfaceManager& manager, std::string caller) {
  // The label must match exactly, and is tested before `caller` is moved into the concealing
  // below.
  if (caller != "notifications") co_return fail("notification updates can only originate from the notifications surface");
  auto concealing = conceal_transient_surface(manager.framework(), std::move(caller));
  Result concealed = co_await std::move(concealing);
  if (concealed) logging::debug(notifications_target, "notifications surface concealed for a change");
  co_return concealed;
}

namespace {

boost::asio::awaitable<commands::CommandResult> stage_command(commands::CallContext call) {
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  // The caller is the window of the call itself, not an argument, and it is what
  // stage_notification_update tests.
  auto running = stage_notification_update(**manager, call.window);
  co_return command_answer(co_await std::move(running));
}

}  // namespace

void bind_notification_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_async("set_notification_measure", [](commands::CallContext call) {
    return one_argument_command<NotificationMeasure, set_notification_measure>(std::move(call), "measure");
  });
  dispatcher.bind_async("stage_notification_update", stage_command);
}

}  // namespace plivor::app::surfaces
