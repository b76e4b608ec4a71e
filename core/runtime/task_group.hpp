#pragma once
// The tasks one service owns on the program's runtime, stopped together: stop() signals the group's token, gives the tasks
// the grace to end on it, then aborts those still running (they end at their next wait) and waits
// for them until the deadline. Tasks race their loops against token() to end on the signal; with
// no grace, the abort follows the signal at once. The runtime's own stop aborts them too.
//
// Threads: spawn() and token() may be called from any thread. stop() and the destructor block,
// so never call them on a thread that runs the group's executor.

#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace plivor::runtime {

class TaskGroup {
 public:
  explicit TaskGroup(Runtime& runtime, std::chrono::milliseconds grace = {},
                     std::chrono::milliseconds deadline = std::chrono::seconds(5));
  ~TaskGroup();  // stop()
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  CancellationToken token() const { return token_; }

  // After stop() began, the task is aborted at once.
  template <class T>
  TaskHandle<T> spawn(boost::asio::awaitable<T> task) {
    auto handle = runtime_.spawn(counted(std::move(task), enter()));
    track(handle.state_base());
    return handle;
  }

  // True when no task had to be aborted. Idempotent.
  bool stop();
  std::size_t running() const;

 private:
  struct Count {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::size_t running = 0;
  };
  // Counts the task out when its frame goes, however it ends (also with its context).
  struct Leave {
    std::shared_ptr<Count> count;
    ~Leave();
  };
  template <class T>
  static boost::asio::awaitable<T> counted(boost::asio::awaitable<T> task, std::shared_ptr<Leave> leave) {
    auto held = std::move(leave);
    co_return co_await std::move(task);
  }
  std::shared_ptr<Leave> enter();
  void track(const std::shared_ptr<detail::TaskStateBase>& task);
  bool wait_until_empty(std::chrono::milliseconds deadline);

  Runtime& runtime_;
  std::chrono::milliseconds grace_;
  std::chrono::milliseconds deadline_;
  CancellationToken token_;
  std::shared_ptr<Count> count_ = std::make_shared<Count>();
  std::mutex mutex_;  // guards the fields below
  bool stopping_ = false;
  std::vector<std::weak_ptr<detail::TaskStateBase>> tasks_;
};

}  // namespace plivor::runtime
