#include "core/runtime/timeout.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/system/system_error.hpp>

namespace asio = boost::asio;

namespace plivor::runtime::detail {

asio::awaitable<bool> race_deadline(Clock& clock, Clock::time_point deadline,
                                    asio::awaitable<void> op) {
  auto ex = co_await asio::this_coro::executor;
  // wait_for_one, not the "||" operator's wait_for_one_success: an operation that fails early
  // must end the race with its error instead of waiting out the deadline.
  // The sleep loses most races: cancelled, it returns false rather than throwing.
  auto [order, op_error, timer_error, slept] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, std::move(op), asio::deferred),
          asio::co_spawn(ex, clock.sleep_until_unless_cancelled(deadline), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return true;
  }
  if (timer_error || !slept) {
    // The sleep itself failed or was cancelled from outside: report the operation's end if it
    // has one, else the sleep's failure.
    if (op_error) std::rethrow_exception(op_error);
    if (timer_error) std::rethrow_exception(timer_error);
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  // The deadline came first; an operation that still finished normally (it ignored or outran
  // the cancellation) keeps its result rather than losing it.
  co_return !op_error;
}

}  // namespace plivor::runtime::detail
