#pragma once
// Multi-producer queues with async receive, in two kinds:
//  - UnboundedQueue<T>: send() never waits.
//  - BoundedQueue<T>: holds at most `capacity` items; send() waits for room, try_send() does not.
// close() (or destroying the queue) stops new sends; receivers still get what is queued and then
// QueueError::Closed. Parked senders of a bounded queue get Closed too, and their item is dropped.
//
// Threads: every member may be called from any thread, by any number of senders and receivers.
// A parked recv()/send() that is cancelled throws operation_aborted and takes or leaves nothing.

#include "core/runtime/wait_queue.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstddef>
#include <deque>
#include <expected>
#include <stdexcept>

namespace plivor::runtime {

enum class QueueError { Empty, Full, Closed };

namespace detail {

template <class T>
class QueueCore {
 public:
  explicit QueueCore(std::size_t capacity) : capacity_(capacity) {}
  ~QueueCore() { close(); }
  QueueCore(const QueueCore&) = delete;
  QueueCore& operator=(const QueueCore&) = delete;

  std::expected<void, QueueError> try_send(T value) { return offer(value); }

  // Like try_send, but the item is moved from only when it was taken, so a Full caller can still
  // send it by waiting.
  std::expected<void, QueueError> offer(T& value) {
    std::lock_guard lock(waits_.mutex());
    if (closed_) return std::unexpected(QueueError::Closed);
    if (items_.size() >= capacity_) return std::unexpected(QueueError::Full);
    items_.push_back(std::move(value));
    waits_.wake_first_with_tag_locked(kReceiver);
    return {};
  }

  boost::asio::awaitable<std::expected<void, QueueError>> send(T value) {
    for (;;) {
      std::expected<void, QueueError> result;
      bool done = false;
      co_await waits_.wait(
          [&] {
            if (closed_) {
              result = std::unexpected(QueueError::Closed);
            } else if (items_.size() < capacity_) {
              items_.push_back(std::move(value));
              waits_.wake_first_with_tag_locked(kReceiver);
            } else {
              return false;
            }
            done = true;
            return true;
          },
          kSender);
      if (done) co_return result;
    }
  }

  std::expected<T, QueueError> try_recv() {
    std::lock_guard lock(waits_.mutex());
    return take_locked();
  }

  // As recv(), but a cancelled wait ends with Empty rather than an exception. A wait begun once
  // the cancellation came would throw as it starts, so it is not begun.
  boost::asio::awaitable<std::expected<T, QueueError>> recv_unless_cancelled() {
    for (;;) {
      std::expected<T, QueueError> result = std::unexpected(QueueError::Empty);
      const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
      if (cancellation.cancelled() != boost::asio::cancellation_type::none)
        co_return result;
      const bool woken = co_await waits_.wait_unless_cancelled(
          [&] {
            result = take_locked();
            return result || result.error() == QueueError::Closed;
          },
          kReceiver);
      if (!woken || result || result.error() == QueueError::Closed) co_return result;
    }
  }

  boost::asio::awaitable<std::expected<T, QueueError>> recv() {
    for (;;) {
      std::expected<T, QueueError> result = std::unexpected(QueueError::Empty);
      co_await waits_.wait(
          [&] {
            result = take_locked();
            return result || result.error() == QueueError::Closed;
          },
          kReceiver);
      if (result || result.error() == QueueError::Closed) co_return result;
    }
  }

  void close() {
    std::lock_guard lock(waits_.mutex());
    closed_ = true;
    waits_.wake_all_locked();
  }

  bool is_closed() const {
    std::lock_guard lock(waits_.mutex());
    return closed_;
  }

  std::size_t size() const {
    std::lock_guard lock(waits_.mutex());
    return items_.size();
  }

 private:
  enum Tag { kReceiver = 0, kSender = 1 };

  std::expected<T, QueueError> take_locked() {
    if (items_.empty()) {
      return std::unexpected(closed_ ? QueueError::Closed : QueueError::Empty);
    }
    T value = std::move(items_.front());
    items_.pop_front();
    waits_.wake_first_with_tag_locked(kSender);
    return value;
  }

  WaitQueue waits_;  // its mutex guards the fields below
  std::deque<T> items_;
  std::size_t capacity_;
  bool closed_ = false;
};

}  // namespace detail

template <class T>
class UnboundedQueue {
 public:
  // False once the queue is closed.
  bool send(T value) { return core_.try_send(std::move(value)).has_value(); }
  // The next item, or Closed once the queue is closed and empty.
  boost::asio::awaitable<std::expected<T, QueueError>> recv() { return core_.recv(); }
  // The next item, Empty, or Closed.
  std::expected<T, QueueError> try_recv() { return core_.try_recv(); }
  void close() { core_.close(); }
  bool is_closed() const { return core_.is_closed(); }
  std::size_t size() const { return core_.size(); }

 private:
  detail::QueueCore<T> core_{static_cast<std::size_t>(-1)};
};

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : core_(check(capacity)) {}

  // Waits for room; Closed when the queue is (or becomes) closed.
  boost::asio::awaitable<std::expected<void, QueueError>> send(T value) {
    return core_.send(std::move(value));
  }
  // Full or Closed instead of waiting; the item is dropped then.
  std::expected<void, QueueError> try_send(T value) { return core_.try_send(std::move(value)); }
  // Full or Closed instead of waiting; the item stays with the caller then.
  std::expected<void, QueueError> offer(T& value) { return core_.offer(value); }
  boost::asio::awaitable<std::expected<T, QueueError>> recv() { return core_.recv(); }
  // The next item, Closed, or Empty when the wait was cancelled (which then throws nothing).
  boost::asio::awaitable<std::expected<T, QueueError>> recv_unless_cancelled() { return core_.recv_unless_cancelled(); }
  std::expected<T, QueueError> try_recv() { return core_.try_recv(); }
  void close() { core_.close(); }
  bool is_closed() const { return core_.is_closed(); }
  std::size_t size() const { return core_.size(); }

 private:
  static std::size_t check(std::size_t capacity) {
    if (capacity == 0) throw std::invalid_argument("a bounded queue needs a capacity of at least 1");
    return capacity;
  }
  detail::QueueCore<T> core_;
};

}  // namespace plivor::runtime
