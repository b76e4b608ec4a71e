#include "core/plugins/rpc/pending_table.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/wait_queue.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Handler = asio::any_completion_handler<void(boost::system::error_code, RpcResult)>;
using TimePoint = runtime::Clock::time_point;

namespace {

struct Entry {
  std::uint64_t id = 0;
  TimePoint deadline;
  std::optional<RpcResult> outcome;  // set when it ended before its caller waited
  Handler handler;                   // the waiting caller, if any
  asio::any_io_executor executor;    // where the caller resumes; keeps its context running

  Entry(std::uint64_t i, TimePoint d) : id(i), deadline(d) {}
  Entry(Entry&& o) noexcept = default;
  // Boost 1.81's any_completion_handler move assignment recurses forever; swap instead.
  Entry& operator=(Entry&& o) noexcept {
    id = o.id;
    deadline = o.deadline;
    outcome = std::move(o.outcome);
    handler.swap(o.handler);
    executor = std::move(o.executor);
    return *this;
  }
};

RpcError timed_out() { return RpcError{RpcError::Kind::timeout}; }

}  // namespace

struct PendingTable::Shared {
  explicit Shared(runtime::Clock& c) : clock(c) { entries.reserve(max_in_flight + 2); }

  runtime::Clock& clock;
  runtime::detail::WaitQueue sweeper_wake;  // its mutex guards everything below
  std::vector<Entry> entries;               // at most 32 limited ones plus ping and shutdown
  bool sweeper_started = false;
  bool sweeper_wanted = false;  // the sweeper must look at the deadlines again
  bool ended = false;
  TimePoint armed = TimePoint::max();

  std::mutex& mutex() { return sweeper_wake.mutex(); }

  std::vector<Entry>::iterator find(std::uint64_t id) {
    return std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
  }

  // Resumes the caller outside the lock, as a continuation where the completer runs.
  static void resume(Handler handler, asio::any_io_executor executor, boost::system::error_code ec, RpcResult outcome) {
    asio::defer(executor, asio::append(std::move(handler), ec, std::move(outcome)));
  }

  // Ends the entry with `outcome`: hands it to the waiting caller (returned for resuming after
  // the lock) or keeps it for the caller that has yet to wait.
  std::optional<std::pair<Entry, RpcResult>> finish_locked(std::vector<Entry>::iterator it, RpcResult outcome) {
    if (!it->handler) {
      it->outcome = std::move(outcome);
      return std::nullopt;
    }
    Entry taken = std::move(*it);
    *it = std::move(entries.back());
    entries.pop_back();
    return std::pair{std::move(taken), std::move(outcome)};
  }

  // The earliest deadline of an entry that still waits for its outcome.
  TimePoint earliest_locked() const {
    TimePoint t = TimePoint::max();
    for (const auto& e : entries)
      if (!e.outcome) t = std::min(t, e.deadline);
    return t;
  }

  void expire(TimePoint now) {
    std::vector<std::pair<Entry, RpcResult>> due;
    {
      std::lock_guard lock(mutex());
      for (std::size_t i = 0; i < entries.size();) {
        auto it = entries.begin() + static_cast<std::ptrdiff_t>(i);
        if (!it->outcome && it->deadline <= now) {
          // An expired entry goes, so a late answer finds nothing and is dropped by the reader.
          if (it->handler) {
            due.emplace_back(std::move(*it), RpcResult(std::unexpected(timed_out())));
            *it = std::move(entries.back());
            entries.pop_back();
            continue;
          }
          it->outcome = std::unexpected(timed_out());
        }
        ++i;
      }
    }
    for (auto& [entry, outcome] : due) resume(std::move(entry.handler), entry.executor, {}, std::move(outcome));
  }
};

namespace {

// One per table: sleeps until the earliest deadline, or until an earlier one arrives.
asio::awaitable<void> sweep(std::shared_ptr<PendingTable::Shared> s) {
  for (;;) {
    TimePoint armed;
    {
      std::lock_guard lock(s->mutex());
      if (s->ended) co_return;
      s->sweeper_wanted = false;
      armed = s->armed = s->earliest_locked();
    }
    auto woken = [&]() -> asio::awaitable<void> {
      co_await s->sweeper_wake.wait([&] { return s->sweeper_wanted || s->ended; });
    };
    if (armed == TimePoint::max()) {
      co_await woken();  // nothing can expire: no sleeper on the clock
    } else {
      co_await (s->clock.sleep_until_unless_cancelled(armed) || woken());
    }
    s->expire(s->clock.now());
  }
}

// Cancels one parked wait: its caller ends with operation_aborted, the entry stays.
struct CancelWait {
  std::weak_ptr<PendingTable::Shared> shared;
  std::uint64_t id;

  void operator()(asio::cancellation_type type) const {
    if (type == asio::cancellation_type::none) return;
    auto s = shared.lock();
    if (!s) return;
    Handler handler;
    asio::any_io_executor executor;
    {
      std::lock_guard lock(s->mutex());
      auto it = s->find(id);
      if (it == s->entries.end() || !it->handler) return;
      handler.swap(it->handler);
      executor = std::move(it->executor);
    }
    PendingTable::Shared::resume(std::move(handler), std::move(executor), asio::error::operation_aborted,
                                 std::unexpected(RpcError{RpcError::Kind::closed}));
  }
};

}  // namespace

PendingTable::PendingTable(runtime::Clock& clock) : shared_(std::make_shared<Shared>(clock)) {}

PendingTable::~PendingTable() {
  close_all();
  std::lock_guard lock(shared_->mutex());
  shared_->ended = true;
  shared_->sweeper_wake.wake_all_locked();
}

runtime::Clock& PendingTable::clock() const { return shared_->clock; }

bool PendingTable::insert(std::uint64_t id, TimePoint deadline, bool limited) {
  auto& s = *shared_;
  std::lock_guard lock(s.mutex());
  if (limited && s.entries.size() >= max_in_flight) return false;
  s.entries.emplace_back(id, deadline);
  if (deadline < s.armed) {
    // Only a deadline earlier than the armed one needs the sweeper; a steady stream of requests
    // with one timeout wakes it about once per timeout.
    s.armed = deadline;
    if (s.sweeper_started) {
      s.sweeper_wanted = true;
      s.sweeper_wake.wake_all_locked();
    }
  }
  return true;
}

void PendingTable::remove(std::uint64_t id) {
  std::lock_guard lock(shared_->mutex());
  auto it = shared_->find(id);
  if (it == shared_->entries.end()) return;
  *it = std::move(shared_->entries.back());
  shared_->entries.pop_back();
}

bool PendingTable::complete(std::uint64_t id, RpcResult result) {
  std::optional<std::pair<Entry, RpcResult>> ready;
  {
    std::lock_guard lock(shared_->mutex());
    auto it = shared_->find(id);
    if (it == shared_->entries.end() || it->outcome) return false;
    ready = shared_->finish_locked(it, std::move(result));
  }
  if (ready) Shared::resume(std::move(ready->first.handler), ready->first.executor, {}, std::move(ready->second));
  return true;
}

void PendingTable::close_all() {
  std::vector<std::pair<Entry, RpcResult>> ready;
  {
    std::lock_guard lock(shared_->mutex());
    for (std::size_t i = 0; i < shared_->entries.size();) {
      auto it = shared_->entries.begin() + static_cast<std::ptrdiff_t>(i);
      if (it->outcome) {
        ++i;
        continue;
      }
      auto r = shared_->finish_locked(it, std::unexpected(RpcError{RpcError::Kind::closed}));
      if (r) ready.push_back(std::move(*r));  // the entry left; the same index holds the next one
      else ++i;
    }
  }
  for (auto& [entry, outcome] : ready) Shared::resume(std::move(entry.handler), entry.executor, {}, std::move(outcome));
}

std::size_t PendingTable::size() const {
  std::lock_guard lock(shared_->mutex());
  return shared_->entries.size();
}

asio::awaitable<RpcResult> PendingTable::wait(std::uint64_t id) {
  auto ex = co_await asio::this_coro::executor;
  std::shared_ptr<Shared> s = shared_;
  bool start_sweeper = false;
  {
    std::lock_guard lock(s->mutex());
    if (!s->sweeper_started && s->armed != TimePoint::max()) start_sweeper = s->sweeper_started = true;
  }
  // The first wait with a deadline starts the sweeper, on the waiter's executor.
  // On a strand of its own, whatever the waiter runs on: the sweeper's race cancels its losing
  // branch from the winning one, and cancellation slots are not safe across scheduler threads.
  if (start_sweeper) asio::co_spawn(asio::make_strand(ex), sweep(s), asio::detached);
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code, RpcResult)>(
      [&](auto handler) {
        std::unique_lock lock(s->mutex());
        auto it = s->find(id);
        if (it == s->entries.end() || it->outcome) {
          RpcResult outcome = it == s->entries.end() ? RpcResult(std::unexpected(RpcError{RpcError::Kind::closed}))
                                                     : std::move(*it->outcome);
          if (it != s->entries.end()) {
            *it = std::move(s->entries.back());
            s->entries.pop_back();
          }
          lock.unlock();
          Shared::resume(Handler(std::move(handler)), ex, {}, std::move(outcome));
          return;
        }
        // Type-erase first: the erased handler takes over the original slot and offers its own.
        Handler erased(std::move(handler));
        auto slot = asio::get_associated_cancellation_slot(erased);
        if (slot.is_connected()) slot.template emplace<CancelWait>(CancelWait{s, id});
        it->handler.swap(erased);
        it->executor = asio::prefer(ex, asio::execution::outstanding_work.tracked);
      },
      asio::use_awaitable);
}

}  // namespace plivor::plugins
