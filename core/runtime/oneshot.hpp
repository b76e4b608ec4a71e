#pragma once
// A single answer passed from one task to another.
//
//   auto [tx, rx] = OneShot<int>::create();
//   tx.send(42);                      // once
//   auto v = co_await rx.recv();      // 42, or OneShotError::SenderDropped
//
// Threads: the sender and the receiver may live on different threads; each is used by one task
// at a time. A parked recv() that is cancelled throws operation_aborted.

#include "core/runtime/wait_queue.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <utility>

namespace plivor::runtime {

enum class OneShotError {
  Empty,          // try_recv: nothing yet
  SenderDropped,  // the sender went away without sending
  Taken,          // the value was already received
};

template <class T>
class OneShot {
  struct State {
    detail::WaitQueue waits;  // its mutex guards the fields below
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
    bool taken = false;
  };

 public:
  class Sender {
   public:
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        drop();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { drop(); }

    // Sets the answer. False when it was set before or the receiver is gone.
    bool send(T value) {
      if (!state_) return false;
      std::lock_guard lock(state_->waits.mutex());
      if (state_->value || state_->taken || !state_->receiver_alive) return false;
      state_->value.emplace(std::move(value));
      state_->waits.wake_all_locked();
      return true;
    }

    // True while someone can still receive the answer.
    bool receiver_alive() const {
      if (!state_) return false;
      std::lock_guard lock(state_->waits.mutex());
      return state_->receiver_alive;
    }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    void drop() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->waits.mutex());
        state_->sender_alive = false;
        state_->waits.wake_all_locked();
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        drop();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Receiver() { drop(); }

    boost::asio::awaitable<std::expected<T, OneShotError>> recv() {
      auto state = state_;
      std::expected<T, OneShotError> result = std::unexpected(OneShotError::Empty);
      // Woken means "look again": the value or the sender's departure is read under the lock.
      while (!result && result.error() == OneShotError::Empty) {
        co_await state->waits.wait([&] {
          result = take_locked(*state);
          return result || result.error() != OneShotError::Empty;
        });
      }
      co_return result;
    }

    std::expected<T, OneShotError> try_recv() {
      std::lock_guard lock(state_->waits.mutex());
      return take_locked(*state_);
    }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}

    static std::expected<T, OneShotError> take_locked(State& s) {
      if (s.value) {
        T v = std::move(*s.value);
        s.value.reset();
        s.taken = true;
        return v;
      }
      if (s.taken) return std::unexpected(OneShotError::Taken);
      if (!s.sender_alive) return std::unexpected(OneShotError::SenderDropped);
      return std::unexpected(OneShotError::Empty);
    }

    void drop() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->waits.mutex());
        state_->receiver_alive = false;
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> create() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace plivor::runtime
