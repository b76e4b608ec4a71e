// The request queue of a worker thread: unbounded unless created with a capacity, any number of
// senders, one receiver that blocks. A send fails (and hands the item back) once the receiver is
// gone or a bounded queue is full; the receiver sees
// the queue disconnected once every sender is gone and nothing is left. A worker that runs an
// event loop of its own installs a waker, called after every send, so its poll returns.
// A queue created with an alarm also takes items that are due later: sending one moves the
// alarm the blocked receiver sleeps on instead of waking it, so a request for the next tick
// costs the worker no wake-up before the tick.
//
// Threads: senders on any thread; the receiver on its worker thread only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/providers/due_timer.hpp"

namespace plivor::providers {

enum class ChannelWait { item, timed_out, disconnected };

template <class T>
class WorkerChannel {
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> items;
    std::size_t senders = 0;
    std::size_t capacity = static_cast<std::size_t>(-1);
    bool receiver_alive = true;
    std::function<void()> waker;
    std::unique_ptr<DueTimer> alarm;  // the receiver's sleep, when the queue has one
    std::optional<std::chrono::steady_clock::time_point> alarm_at;

    void wake_locked() {
      cv.notify_all();
      if (alarm) alarm->poke();
      if (waker) waker();
    }
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
      std::swap(state_, other.state_);
      return *this;
    }
    ~Sender() { detach(); }

    // The item back when the receiver is gone or the queue is full. With `due` on a queue with
    // an alarm, the receiver is woken at that instant (at once when it has passed), not now.
    std::expected<void, T> send(T item, std::optional<std::chrono::steady_clock::time_point> due = std::nullopt) {
      if (!state_) return std::unexpected(std::move(item));
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive || state_->items.size() >= state_->capacity) return std::unexpected(std::move(item));
      state_->items.push_back(std::move(item));
      if (due && state_->alarm) {
        if (!state_->alarm_at || *due < *state_->alarm_at) {
          state_->alarm->arm(due);
          state_->alarm_at = due;
        }
        return {};
      }
      state_->wake_locked();
      return {};
    }
    bool connected() const {
      if (!state_) return false;
      std::lock_guard lock(state_->mutex);
      return state_->receiver_alive;
    }
    explicit operator bool() const { return static_cast<bool>(state_); }

   private:
    friend class WorkerChannel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    void detach() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->wake_locked();
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&&) = delete;
    // Items still queued are dropped with the receiver, and with them their reply slots.
    ~Receiver() {
      if (!state_) return;
      std::deque<T> left;
      {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->waker = nullptr;
        left.swap(state_->items);
      }
    }

    // Blocks until an item arrives (nothing: disconnected).
    std::optional<T> recv() {
      std::unique_lock lock(state_->mutex);
      wait_locked(lock, std::nullopt);
      return take_locked();
    }
    // Blocks until an item arrives or the steady-clock deadline passes.
    std::pair<ChannelWait, std::optional<T>> recv_until(std::chrono::steady_clock::time_point deadline) {
      std::unique_lock lock(state_->mutex);
      if (!wait_locked(lock, deadline)) return {ChannelWait::timed_out, std::nullopt};
      auto item = take_locked();
      return {item ? ChannelWait::item : ChannelWait::disconnected, std::move(item)};
    }
    // Never blocks: an item, timed_out for "nothing yet", or disconnected.
    std::pair<ChannelWait, std::optional<T>> try_recv() {
      std::lock_guard lock(state_->mutex);
      if (state_->items.empty()) return {state_->senders == 0 ? ChannelWait::disconnected : ChannelWait::timed_out, std::nullopt};
      return {ChannelWait::item, take_locked()};
    }
    // Called under the queue's lock after each send and at the last sender's departure; it
    // must only wake (never call back into the queue).
    void set_waker(std::function<void()> waker) {
      std::lock_guard lock(state_->mutex);
      state_->waker = std::move(waker);
    }

   private:
    friend class WorkerChannel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // False when the deadline passed with nothing queued and a sender left.
    bool wait_locked(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::steady_clock::time_point> deadline) {
      const auto ready = [&] { return !state_->items.empty() || state_->senders == 0; };
      if (!state_->alarm) {
        if (!deadline) {
          state_->cv.wait(lock, ready);
          return true;
        }
        return state_->cv.wait_until(lock, *deadline, ready);
      }
      while (!ready()) {
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
        if (state_->alarm_at != deadline) {
          state_->alarm->arm(deadline);
          state_->alarm_at = deadline;
        }
        lock.unlock();
        state_->alarm->wait(std::nullopt);
        lock.lock();
      }
      return true;
    }
    std::optional<T> take_locked() {
      if (state_->items.empty()) return std::nullopt;
      T item = std::move(state_->items.front());
      state_->items.pop_front();
      return item;
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> create() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
  // A queue whose receiver sleeps on an alarm, so items can be sent due later.
  static std::pair<Sender, Receiver> create_with_alarm() {
    auto state = std::make_shared<State>();
    state->alarm = std::make_unique<DueTimer>();
    return {Sender(state), Receiver(state)};
  }
  // A queue that holds at most `capacity` items.
  static std::pair<Sender, Receiver> create(std::size_t capacity) {
    auto state = std::make_shared<State>();
    state->capacity = capacity;
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace plivor::providers
