#include "core/runtime/runtime.hpp"

#include "core/runtime/wait_queue.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace asio = boost::asio;

namespace plivor::runtime {

namespace {

std::size_t default_threads(std::size_t requested) {
  if (requested > 0) return requested;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

// An io_context whose queued handlers can be destroyed before the object itself is.
struct LoopContext : asio::io_context {
  using asio::io_context::io_context;
  using asio::execution_context::shutdown;
};

struct Runtime::Impl {
  explicit Impl(const RuntimeOptions& o)
      : pool(default_threads(o.blocking_threads)), work(asio::make_work_guard(io)) {}

  // Tasks parked in one loop may hold waits of the other (a call context kept by a scheduler
  // task owns a reply table whose waiters sit on the session loop; a session waits on the
  // scheduler's queues), so tearing down one loop's frames wakes waiters of the other. Both are
  // shut down while both exist; each round takes what the one before posted.
  ~Impl() {
    for (int round = 0; round < 3; ++round) {
      if (session_io) session_io->shutdown();
      io.shutdown();
    }
  }

  // Declared first so it is destroyed last: coroutine frames torn down with `io` may still hold
  // work on the pool's executor.
  asio::thread_pool pool;
  LoopContext io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // Its one thread makes every wake-up a hand-off within one thread.
  std::optional<LoopContext> session_io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> session_work;
  std::vector<std::thread> threads;
  CancellationToken token;

  std::mutex stop_mutex;     // one stop() at a time
  mutable std::mutex mutex;  // guards the fields below
  std::condition_variable cv;
  std::size_t running = 0;
  bool stopping = false;
  bool joined = false;
  bool clean = true;
  std::vector<std::weak_ptr<detail::TaskStateBase>> tasks;

  void run_thread(asio::io_context& context) {
    const detail::SchedulerThread scheduler(context);
    for (;;) {
      try {
        context.run();
        break;
      } catch (...) {
        // A handler that throws must not take the scheduler thread with it; tasks report their
        // own failures through their handles.
      }
    }
    std::lock_guard lock(mutex);
    --running;
    cv.notify_all();
  }
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {
  const std::size_t n = default_threads(options.threads);
  if (options.session_loop) {
    impl_->session_io.emplace(1);
    impl_->session_work.emplace(asio::make_work_guard(*impl_->session_io));
  }
  impl_->running = n + (options.session_loop ? 1 : 0);
  impl_->threads.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) impl_->threads.emplace_back([this] { impl_->run_thread(impl_->io); });
  if (options.session_loop) impl_->threads.emplace_back([this] { impl_->run_thread(*impl_->session_io); });
}

Runtime::~Runtime() { stop(); }

asio::any_io_executor Runtime::executor() const { return impl_->io.get_executor(); }
asio::any_io_executor Runtime::blocking_executor() const { return impl_->pool.get_executor(); }
asio::any_io_executor Runtime::session_executor() const {
  if (impl_->session_io) return impl_->session_io->get_executor();
  return impl_->io.get_executor();
}
std::size_t Runtime::thread_count() const { return impl_->threads.size() - (impl_->session_io ? 1 : 0); }
CancellationToken Runtime::token() const { return impl_->token; }

bool Runtime::stopping() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stopping;
}

void Runtime::track(const std::shared_ptr<detail::TaskStateBase>& task) {
  bool abort_now = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) {
      abort_now = true;
    } else {
      auto& tasks = impl_->tasks;
      // Prune finished tasks now and then so a long run does not grow the list.
      if (tasks.size() >= 64 && tasks.size() == tasks.capacity()) {
        std::erase_if(tasks, [](const auto& w) { return w.expired(); });
      }
      tasks.push_back(task);
    }
  }
  if (abort_now) task->abort();
}

asio::awaitable<void> Runtime::run_blocking_erased(std::function<void()> f) {
  std::exception_ptr failure;
  // Posted rather than co_spawned: a co_spawned coroutine whose caller was aborted meanwhile
  // threw operation_aborted out of a pool thread (Boost 1.81), ending the process. The wait
  // installs no cancellation handler, so an aborted caller still waits for `f` (which may use
  // the caller's frame) and sees the abort at its next wait.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, &f, &failure](auto handler) {
        auto resume_on = asio::get_associated_executor(handler, impl_->io.get_executor());
        asio::post(impl_->pool, [&f, &failure, resume_on, handler = std::move(handler)]() mutable {
          try {
            f();
          } catch (...) {
            failure = std::current_exception();
          }
          asio::post(resume_on, std::move(handler));
        });
      },
      asio::use_awaitable);
  if (failure) std::rethrow_exception(failure);
}

bool Runtime::stop(std::chrono::milliseconds deadline) {
  std::lock_guard stop_lock(impl_->stop_mutex);
  std::vector<std::weak_ptr<detail::TaskStateBase>> tasks;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->joined) return impl_->clean;
    impl_->stopping = true;
    tasks.swap(impl_->tasks);
  }

  impl_->token.cancel();
  for (auto& weak : tasks) {
    if (auto task = weak.lock()) task->abort();
  }
  impl_->work.reset();
  impl_->session_work.reset();

  bool clean;
  {
    std::unique_lock lock(impl_->mutex);
    clean = impl_->cv.wait_for(lock, deadline, [this] { return impl_->running == 0; });
  }
  if (!clean) {
    // Cancel harder: handlers still queued are dropped and their tasks report it.
    impl_->io.stop();
    if (impl_->session_io) impl_->session_io->stop();
    impl_->pool.stop();
  }
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
  impl_->pool.join();

  std::lock_guard lock(impl_->mutex);
  impl_->joined = true;
  impl_->clean = clean;
  return clean;
}

}  // namespace plivor::runtime
