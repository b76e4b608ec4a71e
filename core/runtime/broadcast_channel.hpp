#pragma once
// One sender, many subscribers: every subscriber gets every message sent after it subscribed.
// Each subscriber has a queue of `capacity` messages; one that falls behind loses the OLDEST
// messages, and its next receive reports Lagged{n} with how many it lost before going on with
// the oldest it still has. When the channel (the sending side) is closed or destroyed,
// subscribers drain what they hold and then get Closed.
//
// Threads: send(), subscribe() and close() may be called from any thread. One Receiver is used
// by one task at a time; different receivers may be used from different threads.

#include "core/runtime/wait_queue.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <list>
#include <memory>
#include <stdexcept>
#include <variant>

namespace plivor::runtime {

struct Lagged {
  std::uint64_t missed;
  bool operator==(const Lagged&) const = default;
};
struct Closed {
  bool operator==(const Closed&) const = default;
};
struct Empty {
  bool operator==(const Empty&) const = default;
};

using RecvError = std::variant<Lagged, Closed>;
using TryRecvError = std::variant<Lagged, Closed, Empty>;

namespace detail {

template <class T>
struct BroadcastShared {
  struct Subscriber {
    std::deque<T> queue;
    std::uint64_t missed = 0;
  };

  explicit BroadcastShared(std::size_t cap) : capacity(cap) {}

  WaitQueue waits;  // its mutex guards the fields below
  std::size_t capacity;
  bool closed = false;
  std::uint64_t sent = 0;
  std::list<Subscriber> subscribers;
};

}  // namespace detail

template <class T>
class BroadcastChannel {
  using Shared = detail::BroadcastShared<T>;

 public:
  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept
        : shared_(std::move(other.shared_)), self_(other.self_) {}
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        detach();
        shared_ = std::move(other.shared_);
        self_ = other.self_;
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { detach(); }

    // The next message, Lagged{n} once after losing n messages, or Closed when the sender is
    // gone and nothing is left.
    boost::asio::awaitable<std::expected<T, RecvError>> recv() {
      auto shared = shared_;
      std::expected<T, TryRecvError> result = std::unexpected(Empty{});
      for (;;) {
        co_await shared->waits.wait([&] {
          result = take_locked();
          return result.has_value() || !std::holds_alternative<Empty>(result.error());
        });
        if (result) co_return std::move(*result);
        if (auto* lag = std::get_if<Lagged>(&result.error())) co_return std::unexpected(*lag);
        if (std::holds_alternative<Closed>(result.error())) co_return std::unexpected(Closed{});
        // Woken for a message another wake already covered: look again.
      }
    }

    // As recv(), or Empty when nothing is waiting.
    std::expected<T, TryRecvError> try_recv() {
      std::lock_guard lock(shared_->waits.mutex());
      return take_locked();
    }

   private:
    friend class BroadcastChannel;
    using Iter = typename std::list<typename Shared::Subscriber>::iterator;
    Receiver(std::shared_ptr<Shared> shared, Iter self) : shared_(std::move(shared)), self_(self) {}

    std::expected<T, TryRecvError> take_locked() {
      auto& sub = *self_;
      if (sub.missed > 0) return std::unexpected(Lagged{std::exchange(sub.missed, 0)});
      if (sub.queue.empty()) {
        if (shared_->closed) return std::unexpected(Closed{});
        return std::unexpected(Empty{});
      }
      T value = std::move(sub.queue.front());
      sub.queue.pop_front();
      return value;
    }

    void detach() {
      if (!shared_) return;
      {
        std::lock_guard lock(shared_->waits.mutex());
        shared_->subscribers.erase(self_);
      }
      shared_.reset();  // may be the last owner: never under the lock
    }

    std::shared_ptr<Shared> shared_;
    Iter self_;
  };

  explicit BroadcastChannel(std::size_t capacity) : shared_(std::make_shared<Shared>(check(capacity))) {}
  BroadcastChannel(const BroadcastChannel&) = delete;
  BroadcastChannel& operator=(const BroadcastChannel&) = delete;
  ~BroadcastChannel() { close(); }

  // A receiver of every message sent from now on. After close() it reports Closed at once.
  Receiver subscribe() {
    std::lock_guard lock(shared_->waits.mutex());
    shared_->subscribers.emplace_back();
    return Receiver(shared_, std::prev(shared_->subscribers.end()));
  }

  // Never waits. Returns how many subscribers the message was queued for (0 after close()).
  std::size_t send(const T& value) {
    std::lock_guard lock(shared_->waits.mutex());
    if (shared_->closed) return 0;
    ++shared_->sent;
    for (auto& sub : shared_->subscribers) {
      if (sub.queue.size() >= shared_->capacity) {
        sub.queue.pop_front();
        ++sub.missed;
      }
      sub.queue.push_back(value);
    }
    shared_->waits.wake_all_locked();
    return shared_->subscribers.size();
  }

  void close() {
    std::lock_guard lock(shared_->waits.mutex());
    shared_->closed = true;
    shared_->waits.wake_all_locked();
  }

  // Messages sent since the channel was made; a subscriber that has taken this many since it
  // subscribed, plus what was sent before, has seen them all.
  std::uint64_t sent_count() const {
    std::lock_guard lock(shared_->waits.mutex());
    return shared_->sent;
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(shared_->waits.mutex());
    return shared_->subscribers.size();
  }

 private:
  static std::size_t check(std::size_t capacity) {
    if (capacity == 0) throw std::invalid_argument("a broadcast channel needs a capacity of at least 1");
    return capacity;
  }
  std::shared_ptr<Shared> shared_;
};

}  // namespace plivor::runtime
