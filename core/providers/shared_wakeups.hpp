// The samplers' sleeps. Samplers of one hub due at the same instant share one wake-up: the
// first to sleep for an instant sleeps on the clock, the others wait behind it and are resumed
// by it, one after the other in the same turn of their strand, so their reads of one source go
// to the pool as one job instead of each costing a wake-up of its own.
//
// Threads: sleep_until() may be awaited from any executor; the sleepers resume on their own.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "core/runtime/clock.hpp"
#include "core/runtime/wait_queue.hpp"

namespace plivor::providers {

class SharedWakeups {
 public:
  explicit SharedWakeups(runtime::Clock& clock) : clock_(clock) {}

  // Returns at `deadline` (at once when it has passed); a cancelled sleep ends with
  // operation_aborted and leaves the others of its instant sleeping.
  boost::asio::awaitable<void> sleep_until(runtime::Clock::time_point deadline);

 private:
  struct Instant {
    runtime::detail::WaitQueue parked;  // its mutex guards the flags
    bool due = false;
    bool sleeping = false;  // someone sleeps on the clock for the instant
  };
  boost::asio::awaitable<void> ring(runtime::Clock::time_point at, std::shared_ptr<Instant> instant);

  runtime::Clock& clock_;
  std::mutex mutex_;
  std::map<runtime::Clock::time_point, std::shared_ptr<Instant>> instants_;
};

}  // namespace plivor::providers
