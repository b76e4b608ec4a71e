/*
 * Rounds each deadline up to a whole millisecond and keeps one table entry, with one timer task,
 * per such instant. The first sleeper of an instant starts its timer. When the timer fires it
 * takes the entry out of the table and cancels `due` to release the sleepers; a last sleeper that
 * leaves earlier removes the entry and aborts the timer instead.
 */
#include "core/providers/shared_ticks.hpp"

namespace plivor::providers {

namespace asio = boost::asio;

std::shared_ptr<SharedTicks> SharedTicks::create(runtime::Runtime& runtime, runtime::Clock& clock,
                                                 asio::any_io_executor strand) {
  return std::make_shared<SharedTicks>(runtime, clock, std::move(strand));
}

SharedTicks::SharedTicks(runtime::Runtime& runtime, runtime::Clock& clock, asio::any_io_executor strand)
    : runtime_(runtime), clock_(clock), strand_(std::move(strand)) {}

asio::awaitable<void> SharedTicks::sleep_until(runtime::Clock::time_point deadline) {
  if (deadline <= clock_.now()) co_return;
  // Deadlines at 12.3 ms and 12.9 ms both become the key 13 ms.
  const auto at = runtime::Clock::time_point(std::chrono::ceil<std::chrono::milliseconds>(deadline.time_since_epoch()));
  std::shared_ptr<Tick> tick;
  {
    std::lock_guard lock(mutex_);
    auto& slot = ticks_[at];
    if (!slot) {
      slot = std::make_shared<Tick>();
      // Spawned with the mutex held: ring() needs it to clear `timer`, so it cannot do so before
      // the handle is stored here.
      slot->timer = runtime_.spawn_on(strand_, ring(shared_from_this(), at, slot));
    }
    tick = slot;
    ++tick->sleepers;
  }
  struct Leave {
    SharedTicks& ticks;
    runtime::Clock::time_point at;
    const std::shared_ptr<Tick>& tick;
    ~Leave() { ticks.leave(at, tick); }
  } leave{*this, at, tick};
  co_await tick->due.wait();
}

// The last sleeper to leave a tick that is not due yet (its sampler stopped) stops its timer.
void SharedTicks::leave(runtime::Clock::time_point at, const std::shared_ptr<Tick>& tick) {
  runtime::TaskHandle<void> timer;
  {
    std::lock_guard lock(mutex_);
    if (--tick->sleepers > 0 || tick->due.is_cancelled()) return;
    if (auto it = ticks_.find(at); it != ticks_.end() && it->second == tick) ticks_.erase(it);
    timer = std::move(tick->timer);
  }
  // Empty when ring() has already cleared the handle but not yet cancelled `due`.
  if (timer) timer.abort();
}

asio::awaitable<void> SharedTicks::ring(std::shared_ptr<SharedTicks> self, runtime::Clock::time_point at,
                                        std::shared_ptr<Tick> tick) {
  co_await self->clock_.sleep_until(at);
  {
    std::lock_guard lock(self->mutex_);
    if (auto it = self->ticks_.find(at); it != self->ticks_.end() && it->second == tick) self->ticks_.erase(it);
    tick->timer = {};
  }
  // Every sleeper resumes on its own executor; on the hub's strand, one after the other.
  tick->due.cancel();
}

}  // namespace plivor::providers
