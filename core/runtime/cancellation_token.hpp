#pragma once
// Cooperative cancellation shared by a group of tasks. Copies share one state; a child token is
// cancelled with its parent but cancelling the child leaves the parent alone.
//
//   auto r = co_await (token.wait() || do_work());   // with awaitable_operators
//
// Threads: every member may be called from any thread.

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace plivor::runtime {

class CancellationToken {
 public:
  CancellationToken();

  // Idempotent; cancels every child too and wakes every wait().
  void cancel() const;
  bool is_cancelled() const;
  // A new token cancelled whenever this one is (already cancelled if this one is).
  CancellationToken child() const;
  // Completes once the token is cancelled. When the wait itself is cancelled (it lost a race)
  // it throws operation_aborted, as every Asio operation does.
  boost::asio::awaitable<void> wait() const;
  // As wait(), but a wait that is itself cancelled ends without the exception: for a wait raced
  // against a source that wins on every message, each of which would otherwise cost one unwound
  // through every frame. A caller told apart only by which operation ended first reads an outer
  // cancellation as the token's.
  boost::asio::awaitable<void> wait_unless_cancelled() const;

 private:
  struct State;
  explicit CancellationToken(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace plivor::runtime
