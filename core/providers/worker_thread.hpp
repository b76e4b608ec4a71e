// Dedicated worker threads: started detached under a name, with a latch their end opens, so
// the owner can wait a bounded time for them at teardown (no thread outlives the hub by more
// than that bound).
//
// Threads: any.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plivor::providers {

class ThreadEnd {
 public:
  void mark() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    cv_.notify_all();
  }
  bool wait_for(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound, [&] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};

// Starts `body` on a new detached thread named `name` (its first 15 bytes) with the platform's
// default stack; the error is the system's text for the failed creation.
using ThreadStarter = std::function<std::expected<void, std::string>(const char* name, std::function<void()> body)>;
std::expected<void, std::string> start_detached_thread(const char* name, std::function<void()> body);

// How long teardown waits for a worker thread to end.
inline constexpr std::chrono::milliseconds worker_end_bound{3500};

}  // namespace plivor::providers
