#pragma once
// Locks for coroutines. Neither blocks a thread: a waiting coroutine is parked and the lock is
// handed straight to the oldest waiter on release, so waiters are served in arrival order and a
// newcomer cannot barge past them.
//
// Threads: lock, try_lock and the guards may be used from any thread. A waiter cancelled while
// parked leaves the queue (its lock() throws operation_aborted) without taking the lock.
// Destroying a lock with waiters parked ends their waits with operation_aborted.

#include "core/runtime/wait_queue.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>

namespace plivor::runtime {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();
    // Releases early; the destructor then does nothing.
    void unlock();
    bool owns_lock() const { return mutex_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> lock();
  std::optional<Guard> try_lock();

 private:
  void release();
  detail::WaitQueue queue_;
  bool locked_ = false;  // guarded by queue_.mutex()
};

// Reader-writer lock, fair: waiters are served in arrival order and a waiting writer blocks
// readers that arrive after it, so a stream of readers cannot starve a writer. Readers that
// reach the front together are admitted together.
class AsyncRwLock {
 public:
  class ReadGuard;
  class WriteGuard;

  AsyncRwLock();
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  boost::asio::awaitable<ReadGuard> lock_shared();
  boost::asio::awaitable<WriteGuard> lock();
  std::optional<ReadGuard> try_lock_shared();
  std::optional<WriteGuard> try_lock();

  class ReadGuard {
   public:
    ReadGuard() = default;
    ReadGuard(ReadGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&& other) noexcept;
    ~ReadGuard() { unlock(); }
    void unlock();
    bool owns_lock() const { return lock_ != nullptr; }

   private:
    friend class AsyncRwLock;
    explicit ReadGuard(AsyncRwLock* l) : lock_(l) {}
    AsyncRwLock* lock_ = nullptr;
  };

  class WriteGuard {
   public:
    WriteGuard() = default;
    WriteGuard(WriteGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&& other) noexcept;
    ~WriteGuard() { unlock(); }
    void unlock();
    bool owns_lock() const { return lock_ != nullptr; }

   private:
    friend class AsyncRwLock;
    explicit WriteGuard(AsyncRwLock* l) : lock_(l) {}
    AsyncRwLock* lock_ = nullptr;
  };

 private:
  enum Tag { kReader = 0, kWriter = 1 };
  void release_shared();
  void release();
  void grant_locked();
  detail::WaitQueue queue_;
  std::size_t readers_ = 0;  // guarded by queue_.mutex()
  bool writer_ = false;
};

}  // namespace plivor::runtime
