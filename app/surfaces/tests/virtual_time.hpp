// Virtual time for the surface tasks' pauses: a pause waits until advance() passes its end.
// One io_context, one thread: what runs between two advances is what poll() runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces::testing {

class VirtualTime {
 public:
  explicit VirtualTime(boost::asio::io_context& io) : io_(io) {}

  Sleep sleeper() {
    return [this](std::chrono::milliseconds d) { return wait(d); };
  }

  // Runs everything due up to now + d, in order of its end.
  void advance(std::chrono::milliseconds d) {
    const auto target = now_ + d;
    poll();
    for (;;) {
      auto next = std::min_element(waiting_.begin(), waiting_.end(), [](auto& a, auto& b) { return a.at < b.at; });
      if (next == waiting_.end() || next->at > target) break;
      now_ = next->at;
      auto timer = next->timer;
      waiting_.erase(next);
      timer->cancel();
      poll();
    }
    now_ = target;
  }

  std::chrono::milliseconds now() const { return now_; }
  std::size_t pending() const { return waiting_.size(); }

 private:
  // A context that ran out of work stops; each round starts it again.
  void poll() {
    io_.restart();
    io_.poll();
  }

  boost::asio::awaitable<void> wait(std::chrono::milliseconds d) {
    auto timer = std::make_shared<boost::asio::steady_timer>(io_, boost::asio::steady_timer::time_point::max());
    waiting_.push_back({now_ + d, timer});
    co_await timer->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

  struct Waiter {
    std::chrono::milliseconds at;
    std::shared_ptr<boost::asio::steady_timer> timer;
  };
  boost::asio::io_context& io_;
  std::chrono::milliseconds now_{0};
  std::vector<Waiter> waiting_;
};

}  // namespace plivor::app::surfaces::testing
