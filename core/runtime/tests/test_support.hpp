#pragma once
// Drives coroutines on a single-threaded io_context so tests see a deterministic order.

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace plivor::runtime::testing {

namespace asio = boost::asio;

// Runs ready handlers until none is left; parked waits stay parked.
inline void settle(asio::io_context& io) {
  io.restart();
  io.poll();
}

// Starts `a` on `io` and records its end.
template <class T>
struct Started {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};

template <class T>
std::shared_ptr<Started<T>> start(asio::io_context& io, asio::awaitable<T> a) {
  auto s = std::make_shared<Started<T>>();
  asio::co_spawn(io, std::move(a), [s](std::exception_ptr e, T v) {
    s->done = true;
    s->error = e;
    if (!e) s->value.emplace(std::move(v));
  });
  return s;
}

inline std::shared_ptr<Started<bool>> start(asio::io_context& io, asio::awaitable<void> a) {
  auto s = std::make_shared<Started<bool>>();
  asio::co_spawn(io, std::move(a), [s](std::exception_ptr e) {
    s->done = true;
    s->error = e;
    if (!e) s->value.emplace(true);
  });
  return s;
}

// As start(), with the coroutine's cancellation slot bound to `signal`.
inline std::shared_ptr<Started<bool>> start(asio::io_context& io, asio::awaitable<void> a, asio::cancellation_signal& signal) {
  auto s = std::make_shared<Started<bool>>();
  asio::co_spawn(io, std::move(a), asio::bind_cancellation_slot(signal.slot(), [s](std::exception_ptr e) {
                   s->done = true;
                   s->error = e;
                   if (!e) s->value.emplace(true);
                 }));
  return s;
}

// Runs `a` to completion and returns its result (or rethrows).
template <class T>
T run(asio::io_context& io, asio::awaitable<T> a) {
  auto s = start(io, std::move(a));
  io.restart();
  io.run();
  if (!s->done) throw std::logic_error("coroutine did not finish");
  if (s->error) std::rethrow_exception(s->error);
  if constexpr (!std::is_void_v<T>) return std::move(*s->value);
}

// Lets every other ready coroutine run once.
inline asio::awaitable<void> yield() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

}  // namespace plivor::runtime::testing
