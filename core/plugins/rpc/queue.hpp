// A bounded multi-producer queue whose end the receiver sees once every sender is gone, after
// every item sent before. Closing from the receiving side makes later sends fail.
// Senders and the receiver may live on any thread of the runtime.
//
// Built on the runtime's queue rather than Asio's concurrent_channel: Boost 1.81's channel
// leaves a buffered channel blocking every later send once a waiting receive was cancelled,
// and races against a timer or a control message cancel receives all the time.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/runtime/queue.hpp"

namespace plivor::plugins {

template <class T>
class BoundedQueue {
  struct State {
    explicit State(std::size_t capacity, std::size_t families) : queue(capacity), open_families(families) {}
    runtime::BoundedQueue<T> queue;
    std::atomic<std::size_t> open_families;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    // Waits while the queue is full; false once the receiver closed it.
    boost::asio::awaitable<bool> send(T item) const {
      if (!token_) co_return false;
      auto state = token_->state;
      try {
        auto sent = co_await state->queue.send(std::move(item));
        co_return sent.has_value();
      } catch (const boost::system::system_error& e) {
        if (e.code() != boost::asio::error::operation_aborted) throw;
      }
      co_return false;
    }
    bool try_send(T item) const { return token_ && token_->state->queue.try_send(std::move(item)).has_value(); }
    // Queues the item without waiting when there is room (moving from it); Full leaves it with
    // the caller, who may then wait with send().
    enum class Offer { queued, full, closed };
    Offer offer(T& item) const {
      if (!token_) return Offer::closed;
      auto r = token_->state->queue.offer(item);
      if (r) return Offer::queued;
      return r.error() == runtime::QueueError::Full ? Offer::full : Offer::closed;
    }
    bool is_open() const { return token_ && !token_->state->queue.is_closed(); }
    explicit operator bool() const { return token_ != nullptr; }
    void reset() { token_.reset(); }

   private:
    friend class BoundedQueue;
    // Shared by every copy of one sender family; its end marks the family's end.
    struct Token {
      explicit Token(std::shared_ptr<State> s) : state(std::move(s)) {}
      Token(const Token&) = delete;
      Token& operator=(const Token&) = delete;
      ~Token() {
        if (state->open_families.fetch_sub(1) == 1) state->queue.close();
      }
      std::shared_ptr<State> state;
    };
    explicit Sender(std::shared_ptr<Token> t) : token_(std::move(t)) {}
    std::shared_ptr<Token> token_;
  };

  class Receiver {
   public:
    Receiver() = default;
    // The next item, or nothing when every sender is gone or the queue was closed. A receive
    // that is cancelled takes nothing and also returns nothing.
    boost::asio::awaitable<std::optional<T>> receive() {
      if (!state_) co_return std::nullopt;
      auto state = state_;
      try {
        // A receive raced against other sources loses on most messages: its cancellation
        // throws nothing.
        auto item = co_await state->queue.recv_unless_cancelled();
        if (item) co_return std::optional<T>(std::move(*item));
      } catch (const boost::system::system_error& e) {
        if (e.code() != boost::asio::error::operation_aborted) throw;
      }
      co_return std::nullopt;
    }
    bool try_receive(std::optional<T>& out) {
      if (!state_) return false;
      auto item = state_->queue.try_recv();
      if (!item) return false;
      out = std::move(*item);
      return true;
    }
    void close() {
      if (state_) state_->queue.close();
    }
    // True once nothing more can arrive: every sender is gone (or the queue was closed) and it
    // is empty.
    bool ended() const { return !state_ || (state_->queue.is_closed() && state_->queue.size() == 0); }
    ~Receiver() { close(); }
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }

   private:
    friend class BoundedQueue;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  // One receiver and `families` independent sender families (the stdout and stderr readers of
  // one output channel, say); each family ends when its last copy is dropped.
  struct Ends {
    std::vector<Sender> senders;
    Receiver receiver;
  };
  static Ends make(const boost::asio::any_io_executor&, std::size_t capacity, std::size_t families = 1) {
    auto state = std::make_shared<State>(capacity, families);
    Ends ends{{}, Receiver(state)};
    for (std::size_t i = 0; i < families; ++i)
      ends.senders.push_back(Sender(std::make_shared<typename Sender::Token>(state)));
    return ends;
  }
};

}  // namespace plivor::plugins
