/*
 * Real time comes from the standard clocks and Asio timers, manual time from a stored value and a
 * map of sleepers ordered by deadline. A manual sleep registers a Sleeper and parks on its queue
 * until advance() reaches the deadline, the wait is cancelled or the clock is destroyed. The
 * clock's mutex_ guards the time and the map, while each Sleeper's queue mutex guards its flags.
 * Where both are held, mutex_ is taken first.
 */
#include "core/runtime/clock.hpp"

#include "core/runtime/wait_queue.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/system/system_error.hpp>

#include <vector>

namespace asio = boost::asio;

namespace plivor::runtime {

// The deadline is fixed when the coroutine first runs, not when sleep_for() is called.
asio::awaitable<void> Clock::sleep_for(duration d) { co_await sleep_until(now() + d); }

Clock::time_point SteadyClock::now() const { return std::chrono::steady_clock::now(); }

Clock::system_time_point SteadyClock::system_now() const {
  return std::chrono::system_clock::now();
}

asio::awaitable<void> SteadyClock::sleep_until(time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<bool> SteadyClock::sleep_until_unless_cancelled(time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  // as_tuple delivers the error code as a value, so a cancelled timer throws nothing here.
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

Clock& system_clock() {
  static SteadyClock clock;
  return clock;
}

// Shared by the map and the sleeping coroutine, so the flags can still be read after the clock has
// gone.
struct ManualClock::Sleeper {
  detail::WaitQueue queue;
  bool woken = false;       // guarded by queue.mutex()
  bool clock_gone = false;  // likewise; then the clock must not be touched
};

ManualClock::ManualClock(time_point start, system_time_point system_start)
    : now_(start), system_start_(system_start), start_(start) {}

ManualClock::~ManualClock() {
  std::lock_guard lock(mutex_);
  for (auto& [deadline, sleeper] : sleepers_) {
    std::lock_guard slock(sleeper->queue.mutex());
    sleeper->clock_gone = true;
    sleeper->queue.abort_all_locked();
  }
}

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

Clock::system_time_point ManualClock::system_now() const {
  std::lock_guard lock(mutex_);
  // With the clock advanced 300 s in total, now_ - start_ is 300 s and the result is system_start_
  // + 300 s.
  return system_start_ + std::chrono::duration_cast<system_time_point::duration>(now_ - start_);
}

asio::awaitable<void> ManualClock::sleep_until(time_point deadline) {
  const bool slept = co_await sleep_until_unless_cancelled(deadline);
  if (!slept) throw boost::system::system_error(asio::error::operation_aborted);
  co_return;
}

asio::awaitable<bool> ManualClock::sleep_until_unless_cancelled(time_point deadline) {
  auto sleeper = std::make_shared<Sleeper>();
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insertion, so advance() cannot pass the deadline in
    // between and miss this sleeper.
    if (deadline <= now_) co_return true;
    sleepers_.emplace(deadline, sleeper);
  }
  const bool woken = co_await sleeper->queue.wait_unless_cancelled([&] { return sleeper->woken; });
  if (woken) co_return true;
  {
    std::lock_guard slock(sleeper->queue.mutex());
    if (sleeper->clock_gone) co_return false;
  }
  // Cancelled: leave no stale entry behind (advance may have removed it already).
  std::lock_guard lock(mutex_);
  // Sleepers with equal deadlines share a key, so the pointer picks out this one's entry.
  for (auto i = sleepers_.lower_bound(deadline); i != sleepers_.end() && i->first == deadline; ++i) {
    if (i->second == sleeper) {
      sleepers_.erase(i);
      break;
    }
  }
  co_return false;
}

void ManualClock::advance(duration d) {
  std::vector<std::shared_ptr<Sleeper>> due;
  {
    std::lock_guard lock(mutex_);
    now_ += d;
    // A deadline equal to now_ is due: at 10 s, sleepers for 5 s and 10 s wake and one for 11 s
    // stays.
    auto end = sleepers_.upper_bound(now_);
    for (auto i = sleepers_.begin(); i != end; ++i) due.push_back(i->second);
    sleepers_.erase(sleepers_.begin(), end);
  }
  for (auto& s : due) {
    std::lock_guard lock(s->queue.mutex());
    s->woken = true;
    s->queue.wake_all_locked();
  }
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  // advance() erases entries before waking them, so a due sleeper stops counting before its
  // coroutine resumes.
  return sleepers_.size();
}

}  // namespace plivor::runtime
