#pragma once
// Injectable time source. Code that waits or stamps times takes a Clock&, so tests drive it with
// a ManualClock and a 300 s rule runs in microseconds.
//
// Threads: every member may be called from any thread; sleeps are awaited from coroutines and
// end early with operation_aborted when the awaiting operation is cancelled.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace plivor::runtime {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;
  using system_time_point = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time, for deadlines and intervals.
  virtual time_point now() const = 0;
  // Wall-clock time, for log dates and timestamps shown to people.
  virtual system_time_point system_now() const = 0;

  virtual boost::asio::awaitable<void> sleep_until(time_point deadline) = 0;
  boost::asio::awaitable<void> sleep_for(duration d);
  // As sleep_until(), but a cancelled sleep returns false instead of throwing; true once the
  // deadline came. For a sleep raced against an operation that usually ends first: each lost
  // race would otherwise cost an exception unwound through every frame.
  virtual boost::asio::awaitable<bool> sleep_until_unless_cancelled(time_point deadline) = 0;
};

// The real clocks; sleeps use a steady_timer on the awaiting coroutine's executor.
class SteadyClock final : public Clock {
 public:
  time_point now() const override;
  system_time_point system_now() const override;
  boost::asio::awaitable<void> sleep_until(time_point deadline) override;
  boost::asio::awaitable<bool> sleep_until_unless_cancelled(time_point deadline) override;
};

// The process-wide real clock.
Clock& system_clock();

// Time moves only when advance() is called. Both now() and system_now() move together.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(time_point start = time_point{} + std::chrono::hours(1),
                       system_time_point system_start = system_time_point{} +
                                                        std::chrono::seconds(1'767'225'600));
  // Sleepers still parked are ended with operation_aborted.
  ~ManualClock() override;

  time_point now() const override;
  system_time_point system_now() const override;
  boost::asio::awaitable<void> sleep_until(time_point deadline) override;
  boost::asio::awaitable<bool> sleep_until_unless_cancelled(time_point deadline) override;

  // Moves time forward and wakes every sleeper whose deadline is now reached, earliest deadline
  // first (equal deadlines in the order they started sleeping). Time jumps: a sleeper that
  // sleeps again after waking is measured from the new now().
  void advance(duration d);
  // Number of coroutines currently asleep on this clock; lets a test wait until a task has
  // reached its sleep before advancing.
  std::size_t sleepers() const;

 private:
  struct Sleeper;
  mutable std::mutex mutex_;
  time_point now_;
  system_time_point system_start_;
  time_point start_;
  std::multimap<time_point, std::shared_ptr<Sleeper>> sleepers_;
};

}  // namespace plivor::runtime
