// Virtual time for the surface tasks' pauses: the manager sleeps on a ManualClock, and a pause
// ends once advance() passes its end. One io_context, one thread: what runs between two steps
// is what poll() runs.
#pragma once

#include <chrono>

#include <boost/asio/io_context.hpp>

#include "core/runtime/clock.hpp"

namespace plivor::app::surfaces::testing {

class VirtualTime {
 public:
  explicit VirtualTime(boost::asio::io_context& io) : io_(io) {}

  runtime::Clock* clock() { return &clock_; }

  // Runs everything due up to now + d, in order of its end, a millisecond at a time.
  void advance(std::chrono::milliseconds d) {
    poll();
    for (auto step = std::chrono::milliseconds(0); step < d; ++step) {
      clock_.advance(std::chrono::milliseconds(1));
      poll();
    }
  }

  std::chrono::milliseconds now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start_);
  }
  std::size_t pending() const { return clock_.sleepers(); }

 private:
  // A context that ran out of work stops; each round starts it again.
  void poll() {
    io_.restart();
    io_.poll();
  }

  boost::asio::io_context& io_;
  runtime::ManualClock clock_;
  runtime::Clock::time_point start_ = clock_.now();
};

}  // namespace plivor::app::surfaces::testing
