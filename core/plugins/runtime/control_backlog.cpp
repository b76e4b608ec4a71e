/*
 * Sorts control messages into a stop flag and a bounded, ordered list. The watcher feeds it one
 * message at a time and returns once the flag is set.
 */
#include "core/plugins/runtime/control_backlog.hpp"

#include <boost/asio/this_coro.hpp>

namespace plivor::plugins {

namespace asio = boost::asio;

void ControlBacklog::take(PluginControl message) {
  if (std::holds_alternative<control::Stop>(message)) {
    stop = true;
    return;
  }
  if (auto* changed = std::get_if<control::SettingsChanged>(&message)) {
    for (auto& kept : items) {
      // The newer settings take the older one's place in the order, even when the list is full.
      if (auto* older = std::get_if<control::SettingsChanged>(&kept)) {
        *older = std::move(*changed);
        return;
      }
    }
  }
  if (items.size() < control_channel_capacity) items.push_back(std::move(message));
}

asio::awaitable<void> watch_for_stop(ControlReceiver& control, ControlBacklog& backlog) {
  for (;;) {
    auto message = co_await control.receive();
    if (!message) {
      // An empty receive can mean cancellation or a closed channel; only the latter counts as a
      // stop.
      auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() == asio::cancellation_type::none) backlog.stop = true;
      co_return;
    }
    backlog.take(std::move(*message));
    if (backlog.stop) co_return;
  }
}

}  // namespace plivor::plugins
