// A mutex that remembers a holder that left by an exception ("poisoned"), so the next user
// reports a broken state instead of reading half-written fields.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <expected>
#include <optional>
#include <utility>

namespace plivor::app::platform {

class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)), unwinding_(other.unwinding_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }
    void unlock() {
      if (!mutex_) return;
      if (std::uncaught_exceptions() > unwinding_) mutex_->poisoned_ = true;
      mutex_->mutex_.unlock();
      mutex_ = nullptr;
    }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& m) : mutex_(&m), unwinding_(std::uncaught_exceptions()) {}
    PoisonMutex* mutex_;
    int unwinding_;
  };

  enum class Failure { poisoned, busy };

  // Waits for the lock; none when it is poisoned (the lock is released again at once).
  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }
  // Takes the lock only when it is free.
  std::expected<Guard, Failure> try_lock() {
    if (!mutex_.try_lock()) return std::unexpected(Failure::busy);
    if (poisoned_) {
      mutex_.unlock();
      return std::unexpected(Failure::poisoned);
    }
    return Guard(*this);
  }
  bool poisoned() const { return poisoned_; }
  void poison_for_test() { poisoned_ = true; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace plivor::app::platform
