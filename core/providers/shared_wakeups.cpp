#include "core/providers/shared_wakeups.hpp"

#include <functional>

namespace plivor::providers {

namespace asio = boost::asio;

asio::awaitable<void> SharedWakeups::sleep_until(runtime::Clock::time_point deadline) {
  if (deadline <= clock_.now()) co_return;
  std::shared_ptr<Instant> instant;
  {
    std::lock_guard lock(mutex_);
    auto& slot = instants_[deadline];
    if (!slot) slot = std::make_shared<Instant>();
    instant = slot;
  }
  co_await ring(deadline, std::move(instant));
}

// Sleeps on the clock when nobody does yet, else waits to be resumed; a sleeper that is
// cancelled hands the clock to the next one waiting.
asio::awaitable<void> SharedWakeups::ring(runtime::Clock::time_point at, std::shared_ptr<Instant> instant) {
  for (;;) {
    bool sleep = false;
    {
      std::lock_guard lock(instant->parked.mutex());
      if (instant->due) co_return;
      if (!instant->sleeping) sleep = instant->sleeping = true;
    }
    if (!sleep) {
      // Named first: g++ 12 destroys temporaries of a co_await expression twice.
      std::function<bool()> ready = [&] { return instant->due || !instant->sleeping; };
      co_await instant->parked.wait(std::move(ready));
      continue;
    }
    try {
      co_await clock_.sleep_until(at);
    } catch (...) {
      std::lock_guard lock(instant->parked.mutex());
      instant->sleeping = false;
      if (!instant->parked.wake_one_locked()) {
        std::lock_guard table(mutex_);
        if (auto it = instants_.find(at); it != instants_.end() && it->second == instant) instants_.erase(it);
      }
      throw;
    }
    {
      std::lock_guard table(mutex_);
      if (auto it = instants_.find(at); it != instants_.end() && it->second == instant) instants_.erase(it);
    }
    std::lock_guard lock(instant->parked.mutex());
    instant->due = true;
    instant->parked.wake_all_locked();
    co_return;
  }
}

}  // namespace plivor::providers
