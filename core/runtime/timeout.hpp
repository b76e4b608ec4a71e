#pragma once
// Runs an awaitable against a deadline on a Clock. Whichever ends first wins and the other is
// cancelled and awaited, so nothing of the loser outlives the call. A failure of the operation
// before the deadline is rethrown, never reported as a timeout.
//
// Threads: awaited from a coroutine; the operation runs on the caller's executor.

#include "core/runtime/clock.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <type_traits>

namespace plivor::runtime {

struct TimedOut {
  bool operator==(const TimedOut&) const = default;
};

namespace detail {

// True when `op` finished first (its failure is rethrown), false when the deadline came first.
boost::asio::awaitable<bool> race_deadline(Clock& clock, Clock::time_point deadline,
                                           boost::asio::awaitable<void> op);

template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> op, std::optional<T>& out) {
  out.emplace(co_await std::move(op));
}

}  // namespace detail

template <class T>
boost::asio::awaitable<std::expected<T, TimedOut>> with_deadline(Clock& clock,
                                                                 Clock::time_point deadline,
                                                                 boost::asio::awaitable<T> op) {
  // The awaited call is its own statement: g++ 12 miscompiles a co_await inside an if condition.
  if constexpr (std::is_void_v<T>) {
    const bool finished = co_await detail::race_deadline(clock, deadline, std::move(op));
    if (finished) co_return std::expected<void, TimedOut>{};
    co_return std::unexpected(TimedOut{});
  } else {
    std::optional<T> out;
    const bool finished =
        co_await detail::race_deadline(clock, deadline, detail::store_result(std::move(op), out));
    if (finished) co_return std::move(*out);
    co_return std::unexpected(TimedOut{});
  }
}

template <class T>
boost::asio::awaitable<std::expected<T, TimedOut>> with_timeout(Clock& clock, Clock::duration d,
                                                                boost::asio::awaitable<T> op) {
  return with_deadline(clock, clock.now() + d, std::move(op));
}

}  // namespace plivor::runtime
