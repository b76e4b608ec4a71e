#include "core/providers/blocking_reads.hpp"

#include <vector>

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace plivor::providers {

namespace asio = boost::asio;

namespace {

// How far ahead an instant may be for a pool thread to sleep for it: the default intervals of
// the kernel kinds (2 s) keep their sleeper from tick to tick; the disk's 30 s do not hold a
// thread of the pool between its ticks.
constexpr auto hold_limit = std::chrono::seconds(5);
// How long a sleeper with nothing to wait for stays, for the next read asked for ahead.
constexpr auto linger = std::chrono::milliseconds(5000);

}  // namespace

std::shared_ptr<BlockingReads> BlockingReads::create(asio::any_io_executor strand, asio::any_io_executor pool,
                                                     runtime::CancellationToken stop) {
  auto reads = std::make_shared<BlockingReads>(strand, std::move(pool));
  asio::co_spawn(strand, close_when_stopped(reads, std::move(stop)), asio::detached);
  return reads;
}

BlockingReads::BlockingReads(asio::any_io_executor strand, asio::any_io_executor pool)
    : strand_(std::move(strand)), pool_(std::move(pool)), far_timer_(pool_) {}

// The pool joins only once no sleeper and no timer is left on it.
asio::awaitable<void> BlockingReads::close_when_stopped(std::weak_ptr<BlockingReads> reads,
                                                        runtime::CancellationToken stop) {
  co_await stop.wait();
  if (auto self = reads.lock()) self->close();
}

asio::awaitable<void> BlockingReads::run_erased(const void* source, std::optional<time_point> due,
                                                std::function<void()> body) {
  std::exception_ptr failure;
  if (due && *due <= std::chrono::steady_clock::now()) due.reset();
  // A read that is to run now gets no cancellation handler: an aborted caller still waits for
  // it, as it uses the caller's frame.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
      [this, source, due, &body, &failure](auto handler) {
        Read read{&body, &failure, Resume(std::move(handler))};
        if (due) {
          std::lock_guard lock(mutex_);
          read.id = next_id_++;
          wait_due(DueKey{*due, source, source ? 0 : read.id + 1}, std::move(read));
          return;
        }
        if (!source) {
          Batch alone;
          alone.push_back(std::move(read));
          start(std::move(alone));
          return;
        }
        bool first = false;
        {
          std::lock_guard lock(mutex_);
          auto& batch = pending_[source];
          first = batch.empty();
          batch.push_back(std::move(read));
        }
        // Behind what the strand already holds: the other samplers woken by the same tick.
        if (first) asio::post(strand_, [self = shared_from_this(), source] { self->flush(source); });
      },
      asio::use_awaitable);
  if (failure) std::rethrow_exception(failure);
}

// Under the mutex. A caller that can be cancelled gets a handler that takes its read back out
// while it waits.
void BlockingReads::wait_due(const DueKey& key, Read read) {
  auto slot = asio::get_associated_cancellation_slot(read.resume);
  if (slot.is_connected()) slot.template emplace<CancelDue>(CancelDue{weak_from_this(), key, read.id});
  due_[key].push_back(std::move(read));
  arm_locked();
  if (auto number = sleeper_needed_locked()) {
    asio::post(pool_, [self = shared_from_this(), number = *number] { self->sleep(number); });
  }
}

void BlockingReads::arm_locked() {
  std::optional<time_point> earliest;
  if (!due_.empty()) earliest = std::get<0>(due_.begin()->first);
  if (earliest == armed_) return;
  // An instant that has passed disarmed the timer when it fired (or fires it at once, which
  // only has the sleeper look again): the tick that took its reads costs no call here.
  if (!earliest && armed_ && *armed_ <= std::chrono::steady_clock::now()) {
    armed_.reset();
    return;
  }
  timer_.arm(earliest);
  armed_ = earliest;
}

// A sleeper that waits is moved by the timer; one that reads is replaced, so a read that hangs
// holds up no other instant. An instant far away gets the pool timer instead.
std::optional<std::uint64_t> BlockingReads::sleeper_needed_locked() {
  if (closed_ || due_.empty() || (sleeper_ != 0 && sleeping_)) return std::nullopt;
  const auto earliest = std::get<0>(due_.begin()->first);
  if (earliest - std::chrono::steady_clock::now() > hold_limit) {
    const auto at = earliest - hold_limit;
    if (far_at_ && *far_at_ <= at) return std::nullopt;
    far_at_ = at;
    far_timer_.expires_at(at);
    far_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->far_instant_near();
    });
    return std::nullopt;
  }
  sleeper_ = ++sleepers_;
  sleeping_ = true;
  return sleeper_;
}

// On the pool thread the far timer woke, which then sleeps for the instant itself.
void BlockingReads::far_instant_near() {
  std::optional<std::uint64_t> number;
  {
    std::lock_guard lock(mutex_);
    far_at_.reset();
    number = sleeper_needed_locked();
  }
  if (number) sleep(*number);
}

// The sleeper's pool job: the reads of the earliest source due run here, without another hop;
// other sources due then go to the pool as jobs of their own.
void BlockingReads::sleep(std::uint64_t number) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_ || sleeper_ != number) {
      if (sleeper_ == number) sleeper_ = 0;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!due_.empty() && std::get<0>(due_.begin()->first) <= now) {
      std::vector<Batch> batches;
      while (!due_.empty() && std::get<0>(due_.begin()->first) <= now) {
        batches.push_back(std::move(due_.begin()->second));
        due_.erase(due_.begin());
      }
      arm_locked();
      sleeping_ = false;
      lock.unlock();
      for (std::size_t i = 1; i < batches.size(); ++i) start(std::move(batches[i]));
      run_reads(batches.front());
      lock.lock();
      // Asleep again before the callers resume: their next reads then find it waiting.
      if (sleeper_ == number) sleeping_ = true;
      lock.unlock();
      resume(std::move(batches.front()), {});
      lock.lock();
      continue;
    }
    std::optional<std::chrono::milliseconds> limit;
    if (due_.empty()) {
      limit = linger;
    } else if (std::get<0>(due_.begin()->first) - now > hold_limit) {
      sleeper_ = 0;
      sleeper_needed_locked();  // the far timer
      return;
    }
    lock.unlock();
    const bool woken = timer_.wait(limit);
    lock.lock();
    if (!woken && due_.empty() && sleeper_ == number) {
      sleeper_ = 0;
      return;
    }
  }
}

void BlockingReads::CancelDue::operator()(asio::cancellation_type type) const {
  if (type == asio::cancellation_type::none) return;
  if (auto self = reads.lock()) self->cancel(key, id);
}

void BlockingReads::cancel(const DueKey& key, std::uint64_t id) {
  Batch taken;
  {
    std::lock_guard lock(mutex_);
    auto it = due_.find(key);
    if (it == due_.end()) return;
    auto& reads = it->second;
    for (auto read = reads.begin(); read != reads.end(); ++read) {
      if (read->id != id) continue;
      taken.splice(taken.end(), reads, read);
      break;
    }
    if (reads.empty()) due_.erase(it);
    arm_locked();
    if (due_.empty()) {
      // Nothing left to wait for: the far timer leaves the pool.
      far_timer_.cancel();
      far_at_.reset();
    }
    // With nothing near left, the sleeper lingers and leaves, or gives the far instant to the timer.
    const bool near = !due_.empty() && std::get<0>(due_.begin()->first) - std::chrono::steady_clock::now() <= hold_limit;
    if (sleeper_ != 0 && !near) timer_.poke();
  }
  if (taken.empty()) return;
  // Never inside the cancellation: the caller resumes after it, on its own executor.
  asio::post(strand_, [self = shared_from_this(), taken = std::move(taken)]() mutable {
    auto& resume = taken.front().resume;
    auto ex = asio::get_associated_executor(resume, self->strand_);
    asio::dispatch(ex, asio::append(std::move(resume), boost::system::error_code(asio::error::operation_aborted)));
  });
}

void BlockingReads::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  far_timer_.cancel();
  far_at_.reset();
  timer_.poke();
}

void BlockingReads::flush(const void* source) {
  Batch batch;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(source);
    if (it == pending_.end()) return;
    batch.swap(it->second);
    pending_.erase(it);
  }
  start(std::move(batch));
}

void BlockingReads::start(Batch batch) {
  asio::post(pool_, [self = shared_from_this(), batch = std::move(batch)]() mutable {
    self->run_reads(batch);
    self->resume(std::move(batch), {});
  });
}

void BlockingReads::run_reads(Batch& batch) {
  for (auto& read : batch) {
    try {
      (*read.body)();
    } catch (...) {
      *read.failure = std::current_exception();
    }
  }
}

void BlockingReads::resume(Batch batch, boost::system::error_code ec) {
  asio::post(strand_, [self = shared_from_this(), batch = std::move(batch), ec]() mutable {
    // Each caller resumes on its own executor: at once when that is this strand.
    for (auto& read : batch) {
      auto ex = asio::get_associated_executor(read.resume, self->strand_);
      asio::dispatch(ex, asio::append(std::move(read.resume), ec));
    }
  });
}

}  // namespace plivor::providers
