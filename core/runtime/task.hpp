#pragma once
// spawn() starts a coroutine and returns a handle to it. The task runs on its own strand over
// the given executor (spawn_on_strand: on a strand the caller already has, so tasks that talk to
// each other all the time share one and never hop between threads), so abort() is delivered in
// step with the task (through Asio's
// cancellation slot: a pending timer, channel or lock wait ends with operation_aborted).
//
// A task that fails keeps its exception: join()/wait() rethrow it, error() returns it, and a
// failure nobody looks at is simply dropped with the state, never rethrown onto a scheduler
// thread. Dropping a handle leaves the task running.
//
// Threads: a handle may be used from any thread, by one user at a time. wait() blocks the
// calling thread, so never call it on a thread that runs the task's executor.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace plivor::runtime {

class Runtime;
class TaskGroup;

namespace detail {

class WaitQueue;

// The part of a task's state that does not depend on its result type.
class TaskStateBase : public std::enable_shared_from_this<TaskStateBase> {
 public:
  explicit TaskStateBase(boost::asio::any_io_executor strand);
  virtual ~TaskStateBase();

  // The strand is dropped when the task ends: a handle may outlive the task's io_context, and
  // an executor must not.
  boost::asio::any_io_executor strand() const;
  boost::asio::cancellation_slot slot() { return signal_.slot(); }

  void abort();
  bool finished() const;
  std::exception_ptr error() const;

  // Record the end of the task; `store` writes the result under the state's lock.
  template <class F>
  void finish(std::exception_ptr e, F&& store) {
    finish_impl(std::move(e), [&] { store(); });
  }
  // The task's completion handler was destroyed without running (its context was torn down).
  void abandon();

  // Suspends (or blocks) until the task has finished.
  boost::asio::awaitable<void> join_wait();
  void block_wait();
  // Rethrows the task's failure, or marks the result taken (throws if it was taken before).
  void check_take();

 private:
  void finish_impl(std::exception_ptr e, const std::function<void()>& store);

  boost::asio::any_io_executor strand_;
  boost::asio::cancellation_signal signal_;
  std::unique_ptr<WaitQueue> waits_;  // its mutex guards the fields below
  std::condition_variable cv_;
  bool done_ = false;
  bool taken_ = false;
  std::exception_ptr error_;
};

boost::asio::any_io_executor make_task_strand(const boost::asio::any_io_executor& ex);

template <class T>
class TaskState final : public TaskStateBase {
 public:
  using TaskStateBase::TaskStateBase;
  std::optional<T> result;
};

template <>
class TaskState<void> final : public TaskStateBase {
 public:
  using TaskStateBase::TaskStateBase;
};

// Completion handler that tells the state when it is dropped unrun. It carries its
// cancellation slot itself rather than through bind_cancellation_slot: with no associated
// executor, co_spawn keeps no executor copy in the slot, so a handle may outlive the context.
template <class T>
class TaskCompletion {
 public:
  using cancellation_slot_type = boost::asio::cancellation_slot;

  explicit TaskCompletion(std::shared_ptr<TaskState<T>> s)
      : state_(std::move(s)), slot_(state_->slot()) {}
  TaskCompletion(TaskCompletion&& o) noexcept : state_(std::move(o.state_)), slot_(o.slot_) {}
  cancellation_slot_type get_cancellation_slot() const noexcept { return slot_; }
  TaskCompletion(const TaskCompletion&) = delete;
  ~TaskCompletion() {
    if (state_) state_->abandon();
  }

  void operator()(std::exception_ptr e) requires std::is_void_v<T> {
    auto s = std::move(state_);
    s->finish(std::move(e), [] {});
  }
  template <class U = T>
  void operator()(std::exception_ptr e, U value) requires(!std::is_void_v<T>) {
    auto s = std::move(state_);
    const bool failed = e != nullptr;
    s->finish(std::move(e), [&] {
      if (!failed) s->result.emplace(std::move(value));
    });
  }

 private:
  std::shared_ptr<TaskState<T>> state_;
  boost::asio::cancellation_slot slot_;
};

}  // namespace detail

template <class T>
class TaskHandle {
 public:
  TaskHandle() = default;

  // Asks the task to stop; it ends with operation_aborted at its next wait. No-op once finished.
  void abort() const { state_->abort(); }
  bool is_finished() const { return state_->finished(); }
  // The task's failure once finished, else null.
  std::exception_ptr error() const { return state_->error(); }

  // From a coroutine: the task's result, or its exception rethrown. The result can be taken once.
  boost::asio::awaitable<T> join() {
    auto s = state_;
    co_await s->join_wait();
    s->check_take();
    if constexpr (!std::is_void_v<T>) co_return std::move(*s->result);
  }

  // Blocking form of join().
  T wait() {
    state_->block_wait();
    state_->check_take();
    if constexpr (!std::is_void_v<T>) return std::move(*state_->result);
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend TaskHandle<U> spawn_on_strand(const boost::asio::any_io_executor&, boost::asio::awaitable<U>);
  friend class Runtime;
  friend class TaskGroup;
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::TaskStateBase> state_base() const { return state_; }
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <class T>
TaskHandle<T> spawn_on_strand(const boost::asio::any_io_executor& strand, boost::asio::awaitable<T> task) {
  auto state = std::make_shared<detail::TaskState<T>>(strand);
  boost::asio::co_spawn(state->strand(), std::move(task), detail::TaskCompletion<T>(state));
  return TaskHandle<T>(std::move(state));
}

template <class T>
TaskHandle<T> spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task) {
  return spawn_on_strand(detail::make_task_strand(executor), std::move(task));
}

}  // namespace plivor::runtime
