/*
 * Keeps the state a running coroutine shares with its handles. The end is recorded once, in
 * finish_impl, which wakes both suspended joiners and blocked threads; they then call check_take
 * for the failure or the right to the result. The wait queue's mutex guards all of this, while the
 * cancellation signal is emitted on the strand.
 */
#include "core/runtime/task.hpp"

#include "core/runtime/wait_queue.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <stdexcept>

namespace asio = boost::asio;

namespace plivor::runtime::detail {

asio::any_io_executor make_task_strand(const asio::any_io_executor& ex) {
  return asio::make_strand(ex);
}

TaskStateBase::TaskStateBase(asio::any_io_executor strand)
    : strand_(std::move(strand)), waits_(std::make_unique<WaitQueue>()) {}

TaskStateBase::~TaskStateBase() = default;

asio::any_io_executor TaskStateBase::strand() const {
  std::lock_guard lock(waits_->mutex());
  return strand_;
}

void TaskStateBase::abort() {
  asio::any_io_executor strand;
  {
    std::lock_guard lock(waits_->mutex());
    if (done_) return;
    strand = strand_;
  }
  // The signal is only touched on the task's strand, in step with the coroutine's slot.
  asio::post(strand, [self = shared_from_this()] {
    // The task may have ended between the post and this turn, so done_ is read again. The lock is
    // released before emit, which runs the cancellation handler inline.
    bool done;
    {
      std::lock_guard lock(self->waits_->mutex());
      done = self->done_;
    }
    if (!done) self->signal_.emit(asio::cancellation_type::terminal);
  });
}

bool TaskStateBase::finished() const {
  std::lock_guard lock(waits_->mutex());
  return done_;
}

std::exception_ptr TaskStateBase::error() const {
  std::lock_guard lock(waits_->mutex());
  return error_;
}

void TaskStateBase::finish_impl(std::exception_ptr e, const std::function<void()>& store) {
  // Declared before the guard, so it is destroyed after the unlock.
  asio::any_io_executor strand;
  std::lock_guard lock(waits_->mutex());
  // The first end wins: a later call neither stores a result nor replaces the error.
  if (done_) return;
  store();
  error_ = std::move(e);
  done_ = true;
  strand = std::move(strand_);  // released after the lock, on the way out
  waits_->wake_all_locked();
  cv_.notify_all();
}

void TaskStateBase::abandon() {
  finish_impl(std::make_exception_ptr(std::runtime_error("task dropped before it finished")),
              [] {});
}

asio::awaitable<void> TaskStateBase::join_wait() {
  co_await waits_->wait([this] { return done_; });
}

void TaskStateBase::block_wait() {
  std::unique_lock lock(waits_->mutex());
  cv_.wait(lock, [this] { return done_; });
}

void TaskStateBase::check_take() {
  std::lock_guard lock(waits_->mutex());
  // A failure is rethrown on every call; only a result is limited to one taker.
  if (error_) std::rethrow_exception(error_);
  if (taken_) throw std::logic_error("task result already taken");
  taken_ = true;
}

}  // namespace plivor::runtime::detail
