#include "core/providers/blocking_reads.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace plivor::providers {

namespace asio = boost::asio;

std::shared_ptr<BlockingReads> BlockingReads::create(asio::any_io_executor strand, asio::any_io_executor pool) {
  return std::make_shared<BlockingReads>(std::move(strand), std::move(pool));
}

BlockingReads::BlockingReads(asio::any_io_executor strand, asio::any_io_executor pool)
    : strand_(std::move(strand)), pool_(std::move(pool)) {}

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
          wait_due(DueKey{source, *due, source ? 0 : read.id + 1}, std::move(read));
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

// Under the mutex. The first read of an instant starts the pool timer; a caller that can be
// cancelled gets a handler that takes its read back out while it waits.
void BlockingReads::wait_due(const DueKey& key, Read read) {
  auto slot = asio::get_associated_cancellation_slot(read.resume);
  if (slot.is_connected()) slot.template emplace<CancelDue>(CancelDue{weak_from_this(), key, read.id});
  auto [it, added] = due_.try_emplace(key);
  it->second.reads.push_back(std::move(read));
  if (!added) return;
  it->second.timer = std::make_unique<asio::steady_timer>(pool_, std::get<1>(key));
  it->second.timer->async_wait([self = shared_from_this(), key](boost::system::error_code ec) {
    if (!ec) self->fire(key);
  });
}

// On the pool thread the timer woke: the reads of the instant run here, without another hop. A
// cancellation that comes later finds its read gone and does nothing.
void BlockingReads::fire(const DueKey& key) {
  Batch batch;
  {
    std::lock_guard lock(mutex_);
    auto it = due_.find(key);
    if (it == due_.end()) return;
    batch.swap(it->second.reads);
    due_.erase(it);
  }
  run_here(std::move(batch));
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
    auto& reads = it->second.reads;
    for (auto read = reads.begin(); read != reads.end(); ++read) {
      if (read->id != id) continue;
      taken.splice(taken.end(), reads, read);
      break;
    }
    if (reads.empty()) due_.erase(it);  // the timer goes with it; its handler finds nothing
  }
  if (taken.empty()) return;
  // Never inside the cancellation: the caller resumes after it, on its own executor.
  asio::post(strand_, [self = shared_from_this(), taken = std::move(taken)]() mutable {
    auto& resume = taken.front().resume;
    auto ex = asio::get_associated_executor(resume, self->strand_);
    asio::dispatch(ex, asio::append(std::move(resume), boost::system::error_code(asio::error::operation_aborted)));
  });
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
  asio::post(pool_, [self = shared_from_this(), batch = std::move(batch)]() mutable { self->run_here(std::move(batch)); });
}

void BlockingReads::run_here(Batch batch) {
  for (auto& read : batch) {
    try {
      (*read.body)();
    } catch (...) {
      *read.failure = std::current_exception();
    }
  }
  asio::post(strand_, [self = shared_from_this(), batch = std::move(batch)]() mutable {
    // Each caller resumes on its own executor: at once when that is this strand.
    for (auto& read : batch) {
      auto ex = asio::get_associated_executor(read.resume, self->strand_);
      asio::dispatch(ex, asio::append(std::move(read.resume), boost::system::error_code{}));
    }
  });
}

}  // namespace plivor::providers
