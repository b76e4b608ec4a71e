#include "core/providers/blocking_reads.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace plivor::providers {

namespace asio = boost::asio;

std::shared_ptr<BlockingReads> BlockingReads::create(asio::any_io_executor strand, asio::any_io_executor pool) {
  return std::make_shared<BlockingReads>(std::move(strand), std::move(pool));
}

BlockingReads::BlockingReads(asio::any_io_executor strand, asio::any_io_executor pool)
    : strand_(std::move(strand)), pool_(std::move(pool)) {}

asio::awaitable<void> BlockingReads::run_erased(const void* source, std::function<void()> body) {
  std::exception_ptr failure;
  // No cancellation handler: an aborted caller still waits for its read, which uses its frame.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, source, &body, &failure](auto handler) {
        Read read{&body, &failure, std::move(handler)};
        if (!source) {
          start(std::vector<Read>{}, std::move(read));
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

void BlockingReads::flush(const void* source) {
  std::vector<Read> batch;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(source);
    if (it == pending_.end()) return;
    batch.swap(it->second);
    pending_.erase(it);
  }
  start(std::move(batch));
}

void BlockingReads::start(std::vector<Read> batch, std::optional<Read> alone) {
  if (alone) batch.push_back(std::move(*alone));
  asio::post(pool_, [self = shared_from_this(), batch = std::move(batch)]() mutable {
    for (auto& read : batch) {
      try {
        (*read.body)();
      } catch (...) {
        *read.failure = std::current_exception();
      }
    }
    asio::post(self->strand_, [self, batch = std::move(batch)]() mutable {
      // Each caller resumes on its own executor: at once when that is this strand.
      for (auto& read : batch) {
        auto ex = asio::get_associated_executor(read.resume, self->strand_);
        asio::dispatch(ex, std::move(read.resume));
      }
    });
  });
}

}  // namespace plivor::providers
