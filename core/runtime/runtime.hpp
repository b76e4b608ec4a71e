#pragma once
// The program's scheduler: one io_context run by a small pool of threads, plus a separate pool
// for blocking work (file trees, ZIP, hashing, transfers) so it never stalls the scheduler.
//
// stop() is orderly: new spawns are refused, the root token and every task spawned through the
// runtime are cancelled, the scheduler threads (and the session loop's) get until the deadline
// to drain, then the contexts are stopped hard; every thread is joined before stop() returns, so none outlives the
// Runtime.
//
// Threads: executor(), spawn(), run_blocking() and token() may be called from any thread.
// stop() and the destructor must not be called from one of the runtime's own threads.

#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/task.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace plivor::runtime {

struct RuntimeOptions {
  std::size_t threads = 0;           // 0: hardware concurrency, at least 2
  std::size_t blocking_threads = 0;  // 0: hardware concurrency, at least 2
  // A second io_context run by one thread of its own, for tasks that hand work to each other on
  // every message (a plugin's session and its stdio): there a hand-off never wakes another
  // thread. Off, session_executor() is executor().
  bool session_loop = false;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();  // stop() with the default deadline
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() const;
  boost::asio::any_io_executor blocking_executor() const;
  boost::asio::any_io_executor session_executor() const;
  std::size_t thread_count() const;

  // Cancelled when stop() begins; services race their loops against it.
  CancellationToken token() const;

  // spawn() on the scheduler, tracked so stop() can abort it. After stop() began, the task is
  // aborted at once.
  template <class T>
  TaskHandle<T> spawn(boost::asio::awaitable<T> task) {
    auto handle = runtime::spawn(executor(), std::move(task));
    track(handle.state_base());
    return handle;
  }
  // spawn() on a strand the caller already has, for tasks that hand work to each other all the time.
  template <class T>
  TaskHandle<T> spawn_on(const boost::asio::any_io_executor& strand, boost::asio::awaitable<T> task) {
    auto handle = runtime::spawn_on_strand(strand, std::move(task));
    track(handle.state_base());
    return handle;
  }

  // Runs `f` on the blocking pool; the awaiting coroutine resumes on its own executor with the
  // result or f's exception. f itself cannot be interrupted: a cancelled caller still waits
  // for it to return.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(F f) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      co_await run_blocking_erased([&f] { f(); });
    } else {
      std::optional<R> out;
      co_await run_blocking_erased([&f, &out] { out.emplace(f()); });
      co_return std::move(*out);
    }
  }

  // Returns true when everything finished before the deadline, false when the scheduler had to
  // be stopped hard. Idempotent.
  bool stop(std::chrono::milliseconds deadline = std::chrono::seconds(5));
  bool stopping() const;

 private:
  struct Impl;
  void track(const std::shared_ptr<detail::TaskStateBase>& task);
  boost::asio::awaitable<void> run_blocking_erased(std::function<void()> f);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plivor::runtime
