/*
 * Turns the broadcast of plugin events into answers about single plugins. One long-running
 * coroutine folds events into a mutex-guarded table of last statuses, while a waiter reads its own
 * subscription until its plugin settles or time runs out. Both get receive errors as values: a lag
 * means skipped events and reading goes on, a closed channel ends the loop. Notifications go the
 * other way, to the client of a live session found in the registry.
 */
#include "core/plugins/supervisor/status.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/logging/counted_notice.hpp"
#include "core/logging/log.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace log = plivor::logging;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> track_plugin_status(PluginEventReceiver receiver, std::shared_ptr<StatusTable> table) {
  log::CountedNotice lags(plugin_event_lag_report_interval);
  for (;;) {
    auto next = co_await receiver.recv();
    if (!next) {
      if (std::holds_alternative<runtime::Closed>(next.error())) co_return;
      log::warn_counted(lags, status_target, "plugin status tracker lagged; some updates were missed", "skipped",
                        std::get<runtime::Lagged>(next.error()).missed);
      continue;
    }
    if (auto* status = std::get_if<plugin_event::Status>(&*next)) {
      std::lock_guard lock(table->mutex);
      // The error is replaced along with the status, so a failure's text goes when a later status
      // arrives without one.
      table->records.insert_or_assign(status->plugin_id, StatusRecord{status->status, std::move(status->error)});
    } else if (auto* removed = std::get_if<plugin_event::Removed>(&*next)) {
      std::lock_guard lock(table->mutex);
      table->records.erase(removed->plugin_id);
    }
  }
}

namespace {

enum class Verdict { pending, settled };

// What one event means for the wait.
Verdict judge(const std::string& plugin_id, const PluginEvent& event, StatusOutcome& outcome) {
  if (const auto* status = std::get_if<plugin_event::Status>(&event); status && status->plugin_id == plugin_id) {
    if (!settles(status->status)) return Verdict::pending;
    outcome = {status->status, status->error, true};
    return Verdict::settled;
  }
  if (const auto* removed = std::get_if<plugin_event::Removed>(&event); removed && removed->plugin_id == plugin_id) {
    // A removal ends the wait with `stopped`, whereas a Status event carrying `stopped` leaves it
    // pending.
    outcome = {PluginStatus::stopped, std::nullopt, true};
    return Verdict::settled;
  }
  return Verdict::pending;
}

}  // namespace

asio::awaitable<StatusOutcome> await_plugin_status(StatusWaiter waiter, std::chrono::nanoseconds limit,
                                                   PluginStatus known, runtime::Clock& clock) {
  if (known == PluginStatus::deactivated) co_return StatusOutcome{PluginStatus::deactivated, std::nullopt, true};
  const auto deadline = clock.now() + std::chrono::duration_cast<runtime::Clock::duration>(limit);
  const StatusOutcome unsettled{known, std::nullopt, false};
  auto& receiver = waiter.receiver();
  for (;;) {
    // Queued events are taken before the clock is read: with a limit of zero, a `running` event
    // already in the queue still gives a settled outcome. Only an empty queue leads to the
    // deadline check.
    auto next = receiver.try_recv();
    if (!next && std::holds_alternative<runtime::Empty>(next.error())) {
      if (clock.now() >= deadline) co_return unsettled;
      // Whichever side finishes first cancels the other; index 1 is the timer.
      auto woken = co_await (receiver.recv() || clock.sleep_until_unless_cancelled(deadline));
      if (woken.index() == 1) co_return unsettled;
      auto received = std::get<0>(std::move(woken));
      if (received) {
        next = std::move(*received);
      } else if (std::holds_alternative<runtime::Lagged>(received.error())) {
        // Only `try_recv` can report Empty, so the error of `recv` is rebuilt in that wider type
        // and the checks below serve both calls.
        next = std::unexpected(std::get<runtime::Lagged>(received.error()));
      } else {
        next = std::unexpected(runtime::Closed{});
      }
    }
    if (next) {
      StatusOutcome outcome;
      if (judge(waiter.plugin_id(), *next, outcome) == Verdict::settled) co_return outcome;
    } else if (const auto* lag = std::get_if<runtime::Lagged>(&next.error())) {
      log::debug(await_status_target, "status watch lagged", {{"skipped", lag->missed}, {"plugin", waiter.plugin_id()}});
    } else if (std::holds_alternative<runtime::Closed>(next.error())) {
      co_return unsettled;
    }
  }
}

std::optional<PluginHost> PluginHost::of(const LivePluginRegistry& sessions, std::string_view plugin_id) {
  auto live = sessions.lookup(plugin_id);
  if (!live) return std::nullopt;
  return PluginHost{std::string(plugin_id), live->stopped, live->client};
}

asio::awaitable<void> notify_plugin(const PluginHost& host, std::string_view method, nlohmann::json params) {
  if (host.closing.is_cancelled()) co_return;
  // The session can end between the check above and the queueing, so the result is checked too.
  const bool queued = co_await host.client.notify(std::string(method), std::move(params));
  if (!queued) {
    log::debug(host_target, "plugin stopped before service event delivery", {{"plugin", host.plugin_id}, {"method", method}});
  }
}

}  // namespace plivor::plugins
