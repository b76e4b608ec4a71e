#pragma once
// Parking place for coroutines waiting on a runtime primitive (mutex, channel, token ...).
//
// The queue owns the mutex that also guards its owner's state, so "check the state, else park"
// is one atomic step. A parked wait ends when the owner wakes it, when the awaiting operation is
// cancelled through its cancellation slot (the wait then throws operation_aborted), or when the
// queue is destroyed (same error). Any thread may call it; the *_locked members need mutex() held.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace boost::asio {
class io_context;
}

namespace plivor::runtime::detail {

// Marks the thread as one that runs `io`'s scheduler while it lives. Waiters woken there are
// resumed together by one handler after the current one, not one handler each.
class SchedulerThread {
 public:
  explicit SchedulerThread(boost::asio::io_context& io);
  ~SchedulerThread();
  SchedulerThread(const SchedulerThread&) = delete;
  SchedulerThread& operator=(const SchedulerThread&) = delete;

 private:
  boost::asio::io_context* previous_;
};

class WaitQueue {
 public:
  WaitQueue();
  ~WaitQueue();
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  std::mutex& mutex() const;

  // Runs `ready` under the mutex; when it returns true the wait ends at once. Otherwise parks
  // with `tag` until woken. Being woken is all it says: the owner decides whether that means
  // "you got it" (hand-off) or "look again".
  boost::asio::awaitable<void> wait(std::function<bool()> ready, int tag = 0);
  // As wait(), but a cancelled or aborted wait returns false instead of throwing: a wait that
  // loses a race on every message (a session's receive beside its other sources) then costs no
  // exception unwound through each frame.
  boost::asio::awaitable<bool> wait_unless_cancelled(std::function<bool()> ready, int tag = 0);

  bool empty_locked() const;
  std::size_t size_locked() const;
  // Tag of the oldest parked waiter; only meaningful when not empty.
  int front_tag_locked() const;
  // Wakes the oldest waiter (with `tag`, when given). False if there was none.
  bool wake_one_locked();
  bool wake_first_with_tag_locked(int tag);
  void wake_all_locked();
  // Ends every parked wait with operation_aborted.
  void abort_all_locked();
  // Called under the mutex after a parked waiter left because it was cancelled, so an owner
  // whose queue order blocks others (a writer ahead of readers) can let them in.
  void set_on_cancel(std::function<void()> hook);

  struct State;  // opaque; shared with pending cancellation handlers

 private:
  std::shared_ptr<State> state_;
};

}  // namespace plivor::runtime::detail
