#include "core/runtime/wait_queue.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <list>
#include <system_error>
#include <vector>

namespace asio = boost::asio;

namespace plivor::runtime::detail {

using Handler = asio::any_completion_handler<void(boost::system::error_code)>;

namespace {

// The wake-ups one scheduler thread makes before its next handler, resumed by one deferred
// function. Deferred one by one, each waiter's strand would be a handler of its own in the
// scheduler's queue, and a scheduler thread that takes a handler while more are queued wakes
// an idle thread for them: a tick forwarded to eight plugins' writers would wake every thread
// of the runtime. Resumed together, each is dispatched onto its own executor, which runs it
// right there when its strand is free.
struct TurnWakes {
  struct Wake {
    asio::any_io_executor executor;
    Handler handler;
    boost::system::error_code ec;
  };
  asio::execution_context* context = nullptr;
  std::mutex mutex;  // the function may run on another thread of the context while this one adds
  bool running = false;
  std::vector<Wake> wakes;

  void run() {
    std::vector<Wake> taken;
    {
      std::lock_guard lock(mutex);
      running = true;
      taken.swap(wakes);
    }
    for (auto it = taken.begin(); it != taken.end(); ++it) {
      try {
        asio::dispatch(it->executor, asio::append(std::move(it->handler), it->ec));
      } catch (...) {
        // A throwing handler must not strand the waiters behind it.
        for (auto rest = std::next(it); rest != taken.end(); ++rest)
          asio::defer(rest->executor, asio::append(std::move(rest->handler), rest->ec));
        throw;
      }
    }
  }
};

thread_local std::weak_ptr<TurnWakes> open_turn;
thread_local asio::io_context* scheduler_of_thread = nullptr;

// The io_context whose scheduler runs on this thread and serves `ex`, if any.
asio::io_context* running_context(const asio::any_io_executor& ex) {
  auto* io = scheduler_of_thread;
  if (!io || &asio::query(ex, asio::execution::context) != io) return nullptr;
  return io->get_executor().running_in_this_thread() ? io : nullptr;
}

void defer_wake(asio::any_io_executor ex, Handler handler, boost::system::error_code ec) {
  asio::io_context* io = running_context(ex);
  if (!io) {
    asio::defer(ex, asio::append(std::move(handler), ec));
    return;
  }
  if (auto turn = open_turn.lock(); turn && turn->context == io) {
    std::lock_guard lock(turn->mutex);
    if (!turn->running) {
      turn->wakes.push_back({std::move(ex), std::move(handler), ec});
      return;
    }
  }
  auto turn = std::make_shared<TurnWakes>();
  turn->context = io;
  turn->wakes.push_back({std::move(ex), std::move(handler), ec});
  open_turn = turn;
  asio::defer(io->get_executor(), [turn] { turn->run(); });
}

}  // namespace

struct WaitQueue::State {
  struct Entry {
    std::uint64_t id;
    int tag;
    Handler handler;
    asio::any_io_executor work;  // keeps the waiter's context running while it is parked
  };

  std::mutex mutex;
  std::list<Entry> entries;
  std::uint64_t next_id = 0;
  std::function<void()> on_cancel;

  // Completion is deferred, never run inline: the caller holds the mutex.
  static void finish(Entry& e, boost::system::error_code ec) { defer_wake(e.work, std::move(e.handler), ec); }

  void complete(std::list<Entry>::iterator it, boost::system::error_code ec) {
    Entry e = std::move(*it);
    entries.erase(it);
    finish(e, ec);
  }
};

namespace {

// Holds the state weakly: a cancellation arriving after the queue is gone does nothing.
struct CancelHandler {
  std::weak_ptr<WaitQueue::State> state;
  std::uint64_t id;

  void operator()(asio::cancellation_type type) const {
    if (type == asio::cancellation_type::none) return;
    auto s = state.lock();
    if (!s) return;
    std::lock_guard lock(s->mutex);
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
      if (it->id == id) {
        s->complete(it, asio::error::operation_aborted);
        if (s->on_cancel) s->on_cancel();
        return;
      }
    }
  }
};

}  // namespace

SchedulerThread::SchedulerThread(asio::io_context& io) : previous_(scheduler_of_thread) { scheduler_of_thread = &io; }
SchedulerThread::~SchedulerThread() { scheduler_of_thread = previous_; }

WaitQueue::WaitQueue() : state_(std::make_shared<State>()) {}

WaitQueue::~WaitQueue() {
  std::lock_guard lock(state_->mutex);
  abort_all_locked();
}

std::mutex& WaitQueue::mutex() const { return state_->mutex; }

namespace {

// Parks the awaiting coroutine in `state` unless `ready` says it may go on; completes through
// `token` with the wait's error code. The initiation runs once the coroutine is suspended, after
// this function returned: it holds copies, and `ready` lives in the awaiting frame.
template <class Token>
auto park(std::shared_ptr<WaitQueue::State> state, asio::any_io_executor ex, std::function<bool()>& ready, int tag,
          Token&& token) {
  return asio::async_initiate<Token, void(boost::system::error_code)>(
      [state = std::move(state), ex = std::move(ex), ready = &ready, tag](auto handler) {
        std::unique_lock lock(state->mutex);
        if ((*ready)()) {
          lock.unlock();
          asio::post(ex, asio::append(std::move(handler), boost::system::error_code{}));
          return;
        }
        // Type-erase first: the erased handler takes over the original slot and offers its
        // own, which is where our cancellation handler must go.
        Handler erased(std::move(handler));
        auto slot = asio::get_associated_cancellation_slot(erased);
        std::uint64_t id = state->next_id++;
        if (slot.is_connected()) slot.template emplace<CancelHandler>(CancelHandler{state, id});
        state->entries.push_back(WaitQueue::State::Entry{
            id, tag, std::move(erased), asio::prefer(ex, asio::execution::outstanding_work.tracked)});
      },
      token);
}

}  // namespace

asio::awaitable<void> WaitQueue::wait(std::function<bool()> ready, int tag) {
  auto ex = co_await asio::this_coro::executor;
  std::shared_ptr<State> state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (ready()) co_return;
  }
  co_await park(state, ex, ready, tag, asio::use_awaitable);
}

asio::awaitable<bool> WaitQueue::wait_unless_cancelled(std::function<bool()> ready, int tag) {
  auto ex = co_await asio::this_coro::executor;
  std::shared_ptr<State> state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (ready()) co_return true;
  }
  auto [ec] = co_await park(state, ex, ready, tag, asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

void WaitQueue::set_on_cancel(std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  state_->on_cancel = std::move(hook);
}

bool WaitQueue::empty_locked() const { return state_->entries.empty(); }
std::size_t WaitQueue::size_locked() const { return state_->entries.size(); }
int WaitQueue::front_tag_locked() const { return state_->entries.front().tag; }

bool WaitQueue::wake_one_locked() {
  if (state_->entries.empty()) return false;
  state_->complete(state_->entries.begin(), {});
  return true;
}

bool WaitQueue::wake_first_with_tag_locked(int tag) {
  for (auto it = state_->entries.begin(); it != state_->entries.end(); ++it) {
    if (it->tag == tag) {
      state_->complete(it, {});
      return true;
    }
  }
  return false;
}

// Waiters of one executor are resumed by one deferred function, in their order. Deferred one
// by one onto a strand, all but the first would wait in the strand's queue, and the strand
// would post itself again for them: a post that wakes an idle scheduler thread for nothing.
void WaitQueue::wake_all_locked() {
  auto& entries = state_->entries;
  while (!entries.empty()) {
    if (entries.size() == 1) {
      state_->complete(entries.begin(), {});
      return;
    }
    asio::any_io_executor ex = entries.front().work;
    std::list<Handler> group;
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->work != ex) {
        ++it;
        continue;
      }
      group.push_back(std::move(it->handler));
      it = entries.erase(it);
    }
    auto shared = std::make_shared<std::list<Handler>>(std::move(group));
    Handler resume_group([shared](boost::system::error_code) {
      for (auto& handler : *shared) std::move(handler)(boost::system::error_code{});
    });
    defer_wake(std::move(ex), std::move(resume_group), {});
  }
}

void WaitQueue::abort_all_locked() {
  while (!state_->entries.empty())
    state_->complete(state_->entries.begin(), asio::error::operation_aborted);
}

}  // namespace plivor::runtime::detail
