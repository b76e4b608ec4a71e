/*
 * A token is a handle to a shared State that holds a flag, the coroutines waiting on it and links
 * to child states. cancel() sets the flag once, wakes the waiters and then works down through the
 * children. child() links a fresh state under this one, or cancels it at once if the flag is
 * already set.
 */
#include "core/runtime/cancellation_token.hpp"

#include "core/runtime/wait_queue.hpp"

#include <vector>

namespace plivor::runtime {

struct CancellationToken::State {
  detail::WaitQueue queue;  // its mutex guards the fields below
  bool cancelled = false;
  std::vector<std::weak_ptr<State>> children;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}
CancellationToken::CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

void CancellationToken::cancel() const {
  std::vector<std::weak_ptr<State>> children;
  {
    std::lock_guard lock(state_->queue.mutex());
    // A second caller returns here, possibly before the first has reached every child.
    if (state_->cancelled) return;
    state_->cancelled = true;
    // Taken under the lock that sets the flag, so a concurrent child() is either in this list or
    // sees the flag and cancels its own token.
    children.swap(state_->children);
    state_->queue.wake_all_locked();
  }
  // Outside the lock: children take their own locks.
  for (auto& weak : children) {
    if (auto child = weak.lock()) CancellationToken(std::move(child)).cancel();
  }
}

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->queue.mutex());
  return state_->cancelled;
}

CancellationToken CancellationToken::child() const {
  CancellationToken child;
  {
    std::lock_guard lock(state_->queue.mutex());
    if (!state_->cancelled) {
      // Drop children that are gone so a long-lived parent does not grow without bound.
      std::erase_if(state_->children, [](const auto& w) { return w.expired(); });
      state_->children.push_back(child.state_);
      return child;
    }
  }
  child.cancel();
  return child;
}

boost::asio::awaitable<void> CancellationToken::wait() const {
  // The frame's own reference keeps the queue alive if the token is destroyed while this is
  // parked.
  auto state = state_;
  co_await state->queue.wait([&] { return state->cancelled; });
}

boost::asio::awaitable<void> CancellationToken::wait_unless_cancelled() const {
  auto state = state_;
  (void)co_await state->queue.wait_unless_cancelled([&] { return state->cancelled; });
}

}  // namespace plivor::runtime
