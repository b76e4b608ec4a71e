// The request queue of a worker thread: unbounded unless created with a capacity, any number of
// senders, one receiver that blocks. A send fails (and hands the item back) once the receiver is
// gone or a bounded queue is full; the receiver sees
// the queue disconnected once every sender is gone and nothing is left. A worker that runs an
// event loop of its own installs a waker, called after every send, so its poll returns.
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

    // The item back when the receiver is gone or the queue is full.
    std::expected<void, T> send(T item) {
      if (!state_) return std::unexpected(std::move(item));
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive || state_->items.size() >= state_->capacity) return std::unexpected(std::move(item));
      state_->items.push_back(std::move(item));
      state_->cv.notify_one();
      if (state_->waker) state_->waker();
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
        if (--state_->senders == 0) {
          state_->cv.notify_all();
          if (state_->waker) state_->waker();
        }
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
      state_->cv.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
      return take_locked();
    }
    // Blocks until an item arrives or the steady-clock deadline passes.
    std::pair<ChannelWait, std::optional<T>> recv_until(std::chrono::steady_clock::time_point deadline) {
      std::unique_lock lock(state_->mutex);
      if (!state_->cv.wait_until(lock, deadline, [&] { return !state_->items.empty() || state_->senders == 0; }))
        return {ChannelWait::timed_out, std::nullopt};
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
  // A queue that holds at most `capacity` items.
  static std::pair<Sender, Receiver> create(std::size_t capacity) {
    auto state = std::make_shared<State>();
    state->capacity = capacity;
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace plivor::providers
