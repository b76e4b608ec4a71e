#include "core/plugins/runtime/control_channel.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

namespace plivor::plugins {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Ends on Stop or a closed channel (setting `stopped`); everything else is dropped. A message
// taken just as the race was lost still counts, so a Stop is never swallowed.
asio::awaitable<void> until_stop(ControlReceiver& control, bool& stopped) {
  for (;;) {
    auto message = co_await control.receive();
    if (!message) {
      auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() == asio::cancellation_type::none) stopped = true;
      co_return;
    }
    if (std::holds_alternative<control::Stop>(*message)) {
      stopped = true;
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<bool> sleep_unless_stopped(runtime::Clock& clock, runtime::Clock::duration duration,
                                           ControlReceiver& control) {
  const auto deadline = clock.now() + duration;
  bool stopped = false;
  co_await (clock.sleep_until_unless_cancelled(deadline) || until_stop(control, stopped));
  co_return !stopped;
}

asio::awaitable<RaceEnd> race_unless_stopped(runtime::Clock& clock, runtime::Clock::duration duration,
                                             ControlReceiver& control, asio::awaitable<void> work) {
  const auto deadline = clock.now() + duration;
  bool stopped = false;  // set by until_stop also when it took the Stop after the work had won
  auto first =
      co_await (std::move(work) || clock.sleep_until_unless_cancelled(deadline) || until_stop(control, stopped));
  if (stopped) co_return RaceEnd::stopped;
  co_return first.index() == 0 ? RaceEnd::work : RaceEnd::deadline;
}

}  // namespace plivor::plugins
