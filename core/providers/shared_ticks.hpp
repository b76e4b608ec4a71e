// The samplers' wake-ups. A tick is taken at most one millisecond late (the timer's resolution,
// never early), and every sampler of a hub due in the same millisecond sleeps on one timer:
// samplers whose ticks fall together resume in one turn of the hub's strand, one after the
// other, instead of each waking a thread of its own.
//
// Threads: sleep_until() may be awaited from any executor; the sleepers resume on their own.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::providers {

class SharedTicks : public std::enable_shared_from_this<SharedTicks> {
 public:
  // The timers run as tasks of `runtime` on `strand`, and sleep on `clock`.
  static std::shared_ptr<SharedTicks> create(runtime::Runtime& runtime, runtime::Clock& clock,
                                             boost::asio::any_io_executor strand);
  SharedTicks(runtime::Runtime& runtime, runtime::Clock& clock, boost::asio::any_io_executor strand);

  // Returns at once when `deadline` has passed; otherwise at the first whole millisecond of the
  // clock not before it. A cancelled sleep ends with operation_aborted.
  boost::asio::awaitable<void> sleep_until(runtime::Clock::time_point deadline);

 private:
  struct Tick {
    runtime::CancellationToken due;  // cancelled when the tick is due
    std::size_t sleepers = 0;        // guarded by the table's mutex, as is `timer`
    runtime::TaskHandle<void> timer;
  };
  static boost::asio::awaitable<void> ring(std::shared_ptr<SharedTicks> self, runtime::Clock::time_point at,
                                           std::shared_ptr<Tick> tick);
  void leave(runtime::Clock::time_point at, const std::shared_ptr<Tick>& tick);

  runtime::Runtime& runtime_;
  runtime::Clock& clock_;
  boost::asio::any_io_executor strand_;
  std::mutex mutex_;
  std::map<runtime::Clock::time_point, std::shared_ptr<Tick>> ticks_;
};

}  // namespace plivor::providers
