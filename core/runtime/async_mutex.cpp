/*
 * Implements the coroutine mutex and the reader-writer lock on a wait queue whose own mutex also
 * guards the lock state. An acquiring call either takes the lock at once or parks; a releasing
 * guard updates the state and passes ownership on under that same mutex. Ownership is recorded
 * before a waiter resumes, so the woken coroutine only has to wrap it in a guard.
 */
#include "core/runtime/async_mutex.hpp"

namespace asio = boost::asio;

namespace plivor::runtime {

AsyncMutex::Guard::Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The lock held so far is released before the other guard's is taken over; otherwise it would
    // stay locked with no guard left to free it.
    unlock();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
  // The pointer is cleared first, so a second unlock() or the destructor finds null and releases
  // nothing twice.
  if (auto* m = std::exchange(mutex_, nullptr)) m->release();
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  // Woken means owned: release() hands the lock over without clearing locked_.
  co_await queue_.wait([this] {
    if (locked_) return false;
    locked_ = true;
    return true;
  });
  co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(queue_.mutex());
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

void AsyncMutex::release() {
  std::lock_guard lock(queue_.mutex());
  // With a waiter woken, locked_ stays true, leaving no gap in which a newcomer could take the
  // lock.
  if (!queue_.wake_one_locked()) locked_ = false;
}

AsyncRwLock::AsyncRwLock() {
  // A cancelled writer may have been all that held back the readers queued behind it.
  queue_.set_on_cancel([this] { grant_locked(); });
}

AsyncRwLock::ReadGuard& AsyncRwLock::ReadGuard::operator=(ReadGuard&& other) noexcept {
  if (this != &other) {
    unlock();
    lock_ = std::exchange(other.lock_, nullptr);
  }
  return *this;
}

void AsyncRwLock::ReadGuard::unlock() {
  if (auto* l = std::exchange(lock_, nullptr)) l->release_shared();
}

AsyncRwLock::WriteGuard& AsyncRwLock::WriteGuard::operator=(WriteGuard&& other) noexcept {
  if (this != &other) {
    unlock();
    lock_ = std::exchange(other.lock_, nullptr);
  }
  return *this;
}

void AsyncRwLock::WriteGuard::unlock() {
  if (auto* l = std::exchange(lock_, nullptr)) l->release();
}

asio::awaitable<AsyncRwLock::ReadGuard> AsyncRwLock::lock_shared() {
  co_await queue_.wait(
      [this] {
        // Anyone queued (a writer, or readers behind one) goes first.
        if (writer_ || !queue_.empty_locked()) return false;
        ++readers_;
        return true;
      },
      kReader);
  co_return ReadGuard(this);
}

asio::awaitable<AsyncRwLock::WriteGuard> AsyncRwLock::lock() {
  co_await queue_.wait(
      [this] {
        if (writer_ || readers_ > 0 || !queue_.empty_locked()) return false;
        writer_ = true;
        return true;
      },
      kWriter);
  co_return WriteGuard(this);
}

std::optional<AsyncRwLock::ReadGuard> AsyncRwLock::try_lock_shared() {
  std::lock_guard lock(queue_.mutex());
  // A queued writer turns new readers away even while only readers hold the lock.
  if (writer_ || !queue_.empty_locked()) return std::nullopt;
  ++readers_;
  return ReadGuard(this);
}

std::optional<AsyncRwLock::WriteGuard> AsyncRwLock::try_lock() {
  std::lock_guard lock(queue_.mutex());
  if (writer_ || readers_ > 0 || !queue_.empty_locked()) return std::nullopt;
  writer_ = true;
  return WriteGuard(this);
}

void AsyncRwLock::release_shared() {
  std::lock_guard lock(queue_.mutex());
  --readers_;
  grant_locked();
}

void AsyncRwLock::release() {
  std::lock_guard lock(queue_.mutex());
  // Must be cleared before the grant, which returns at once while a writer is recorded.
  writer_ = false;
  grant_locked();
}

// Hands the lock to the front of the queue: one writer, or every reader up to the next writer.
void AsyncRwLock::grant_locked() {
  // A waiter can be cancelled while a writer still holds the lock; the cancel hook must then grant
  // nothing.
  if (writer_) return;
  while (!queue_.empty_locked()) {
    if (queue_.front_tag_locked() == kWriter) {
      // The writer stays at the front until the last reader leaves, and those behind it wait too.
      if (readers_ > 0) return;
      writer_ = true;
      queue_.wake_one_locked();
      return;
    }
    // Counted here on the waiter's behalf. With readers R1, R2, writer W and reader R3 queued on a
    // free lock, readers_ reaches 2, then W stops the loop and R3 stays parked.
    ++readers_;
    queue_.wake_one_locked();
  }
}

}  // namespace plivor::runtime
