#include "core/runtime/queue.hpp"

#include "core/runtime/tests/test_support.hpp"
#include "core/runtime/wait_queue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace plivor::runtime {
namespace {

using testing::settle;
using testing::start;

boost::asio::awaitable<void> produce_numbered(UnboundedQueue<std::pair<int, int>>& q, int p) {
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(q.send({p, i}));
    co_await testing::yield();
  }
}

TEST(BoundedQueue, TrySendReportsFullAndClosed) {
  BoundedQueue<int> q(2);
  EXPECT_TRUE(q.try_send(1));
  EXPECT_TRUE(q.try_send(2));
  EXPECT_EQ(q.try_send(3).error(), QueueError::Full);
  EXPECT_EQ(*q.try_recv(), 1);
  EXPECT_TRUE(q.try_send(3));
  q.close();
  EXPECT_EQ(q.try_send(4).error(), QueueError::Closed);
  // Closing keeps what was queued.
  EXPECT_EQ(*q.try_recv(), 2);
  EXPECT_EQ(*q.try_recv(), 3);
  EXPECT_EQ(q.try_recv().error(), QueueError::Closed);
  EXPECT_THROW(BoundedQueue<int>(0), std::invalid_argument);
}

TEST(BoundedQueue, SendWaitsForRoomAndReceiveWaitsForItems) {
  boost::asio::io_context io;
  BoundedQueue<int> q(1);
  std::vector<int> got;
  // Named closures: a coroutine lambda's captures live in the closure, which must outlive it.
  auto produce = [&]() -> boost::asio::awaitable<void> {
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(co_await q.send(i));
  };
  auto producer = start(io, produce());
  settle(io);
  EXPECT_FALSE(producer->done);  // parked on the second item
  EXPECT_EQ(q.size(), 1u);
  auto consume = [&]() -> boost::asio::awaitable<void> {
    for (;;) {
      auto r = co_await q.recv();
      if (!r) {
        EXPECT_EQ(r.error(), QueueError::Closed);
        co_return;
      }
      got.push_back(*r);
    }
  };
  auto consumer = start(io, consume());
  settle(io);
  EXPECT_TRUE(producer->done);
  EXPECT_FALSE(consumer->done);  // parked on an empty queue
  q.close();
  settle(io);
  EXPECT_TRUE(consumer->done);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(BoundedQueue, CloseEndsParkedSender) {
  boost::asio::io_context io;
  BoundedQueue<int> q(1);
  ASSERT_TRUE(q.try_send(1));
  std::optional<QueueError> outcome;
  auto send = [&]() -> boost::asio::awaitable<void> {
    auto r = co_await q.send(2);
    outcome = r ? std::nullopt : std::optional(r.error());
  };
  start(io, send());
  settle(io);
  EXPECT_FALSE(outcome);
  q.close();
  settle(io);
  EXPECT_EQ(outcome, QueueError::Closed);
  EXPECT_EQ(q.size(), 1u);
}

// A receive that loses a race ends quietly: cancelled, it takes nothing and throws nothing, and
// the next item goes to the next receive; woken by an item or the close, it says which.
TEST(BoundedQueue, ReceiveUnlessCancelledEndsQuietlyAndTakesNothing) {
  enum class End { cancel, item, close };
  struct Case {
    End end;
    std::optional<int> value;
    QueueError error;
  };
  for (const Case c : {Case{End::cancel, std::nullopt, QueueError::Empty}, Case{End::item, 7, QueueError::Empty},
                       Case{End::close, std::nullopt, QueueError::Closed}}) {
    boost::asio::io_context io;
    BoundedQueue<int> q(1);
    boost::asio::cancellation_signal signal;
    std::optional<std::expected<int, QueueError>> got;
    std::exception_ptr failure;
    bool done = false;
    auto receive = [&]() -> boost::asio::awaitable<void> { got = co_await q.recv_unless_cancelled(); };
    boost::asio::co_spawn(io, receive(), boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                            failure = e;
                            done = true;
                          }));
    settle(io);
    EXPECT_FALSE(done);  // parked on the empty queue
    if (c.end == End::cancel) signal.emit(boost::asio::cancellation_type::terminal);
    if (c.end == End::item) {
      EXPECT_TRUE(q.try_send(7));
    }
    if (c.end == End::close) q.close();
    settle(io);
    ASSERT_TRUE(done);
    EXPECT_FALSE(failure);
    ASSERT_TRUE(got);
    if (c.value) {
      EXPECT_EQ(**got, *c.value);
    } else {
      EXPECT_EQ(got->error(), c.error);
    }
    if (c.end != End::cancel) continue;
    // The cancelled receive left no waiter behind to swallow the next item.
    EXPECT_TRUE(q.try_send(8));
    got.reset();
    done = false;
    boost::asio::co_spawn(io, receive(), [&](std::exception_ptr e) {
      failure = e;
      done = true;
    });
    settle(io);
    ASSERT_TRUE(done);
    EXPECT_EQ(got->value_or(0), 8);
  }
}

TEST(UnboundedQueue, ManyProducersKeepEachOnesOrder) {
  boost::asio::io_context io;
  UnboundedQueue<std::pair<int, int>> q;
  std::vector<std::vector<int>> seen(3);
  auto consume = [&]() -> boost::asio::awaitable<void> {
    for (;;) {
      auto r = co_await q.recv();
      if (!r) co_return;
      seen[r->first].push_back(r->second);
    }
  };
  auto consumer = start(io, consume());
  for (int p = 0; p < 3; ++p) start(io, produce_numbered(q, p));
  settle(io);
  q.close();
  EXPECT_FALSE(q.send({0, 0}));
  settle(io);
  EXPECT_TRUE(consumer->done);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  for (const auto& s : seen) EXPECT_EQ(s, expected);
  EXPECT_EQ(q.try_recv().error(), QueueError::Closed);
}

// Items sent from a scheduler thread to receivers parked on several strands resume them all in
// one handler after the sender's, each on its own strand: a tick forwarded to many plugins'
// writers keeps to the thread that forwarded it. A thread not marked keeps one handler each.
TEST(Queue, WakesMadeOnASchedulerThreadResumeInOneHandler) {
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "scheduler thread" : "plain thread");
    boost::asio::io_context io;
    std::optional<detail::SchedulerThread> mark;
    if (marked) mark.emplace(io);
    constexpr int receivers = 4;
    std::vector<UnboundedQueue<int>> queues(receivers);
    std::vector<boost::asio::strand<boost::asio::io_context::executor_type>> strands;
    std::vector<int> got;
    int wrong_strand = 0;
    for (int i = 0; i < receivers; ++i) {
      strands.push_back(boost::asio::make_strand(io));
      boost::asio::co_spawn(
          strands.back(),
          [&, i]() -> boost::asio::awaitable<void> {
            auto item = co_await queues[i].recv();
            if (!strands[i].running_in_this_thread()) ++wrong_strand;
            if (item) got.push_back(*item);
          },
          boost::asio::detached);
    }
    settle(io);
    boost::asio::post(io, [&] {
      for (int i = 0; i < receivers; ++i) queues[i].send(i);
    });
    io.restart();
    const std::size_t handlers = io.poll();
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(wrong_strand, 0);
    // The sender, then one handler for all (with a strand each: one apiece).
    EXPECT_EQ(handlers, marked ? 2u : 1u + receivers);
  }
}

}  // namespace
}  // namespace plivor::runtime
