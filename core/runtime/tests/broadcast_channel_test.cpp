/*
 * Tests how a bounded broadcast channel treats its subscribers: what each one receives, what it is
 * told after falling behind, and when it learns of the close. The first tests poll with drain(),
 * which turns outcomes into text so that order can be compared too. The later ones park coroutines
 * in recv() and drive the io_context by hand to see when they wake.
 */
#include "core/runtime/broadcast_channel.hpp"

#include "core/runtime/tests/test_support.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plivor::runtime {
namespace {

using testing::run;
using testing::settle;
using testing::start;

// Collects every outcome of try_recv until Empty, as text.
std::vector<std::string> drain(BroadcastChannel<int>::Receiver& rx) {
  // Lag does not end the loop, as messages still follow it. Empty adds no text, so a list without
  // a final "closed" means the channel was still open.
  std::vector<std::string> out;
  for (;;) {
    auto r = rx.try_recv();
    if (r) {
      out.push_back(std::to_string(*r));
    } else if (auto* lag = std::get_if<Lagged>(&r.error())) {
      out.push_back("lagged " + std::to_string(lag->missed));
    } else if (std::holds_alternative<Closed>(r.error())) {
      out.push_back("closed");
      return out;
    } else {
      return out;
    }
  }
}

TEST(BroadcastChannel, SlowSubscriberLosesOldestAndIsToldHowMany) {
  struct Case {
    int sent;
    std::vector<std::string> expected;
  };
  // With room for 3, ten sends push out the oldest 10 - 3 = 7, so the reader is told 7 and then
  // gets 8, 9 and 10. Three sends just fit and report no lag.
  const std::vector<Case> cases = {
      {2, {"1", "2"}},
      {3, {"1", "2", "3"}},
      {4, {"lagged 1", "2", "3", "4"}},
      {10, {"lagged 7", "8", "9", "10"}},
  };
  for (const auto& c : cases) {
    BroadcastChannel<int> ch(3);
    auto rx = ch.subscribe();
    for (int i = 1; i <= c.sent; ++i) EXPECT_EQ(ch.send(i), 1u);
    EXPECT_EQ(drain(rx), c.expected) << "sent " << c.sent;
    // After the lag report it goes on normally.
    ch.send(99);
    // The lag is reported once: the earlier drain used it up, so 99 arrives alone.
    EXPECT_EQ(drain(rx), std::vector<std::string>{"99"});
  }
}

TEST(BroadcastChannel, EverySubscriberGetsEveryMessageIndependently) {
  BroadcastChannel<int> ch(2);
  auto fast = ch.subscribe();
  auto slow = ch.subscribe();
  EXPECT_EQ(ch.send(1), 2u);
  EXPECT_EQ(drain(fast), std::vector<std::string>{"1"});
  ch.send(2);
  ch.send(3);
  EXPECT_EQ(drain(fast), (std::vector<std::string>{"2", "3"}));
  // Room for 2 and three sends cost this reader message 1. The fast one took 1 before the others
  // came and lost nothing.
  EXPECT_EQ(drain(slow), (std::vector<std::string>{"lagged 1", "2", "3"}));

  auto late = ch.subscribe();  // sees only what comes after it
  ch.send(4);
  EXPECT_EQ(drain(late), std::vector<std::string>{"4"});
  {
    // Moving the receiver into this scope destroys it at the brace, which brings the count from 3
    // back to 2; the moved-from late no longer counts.
    auto gone = std::move(late);
  }
  EXPECT_EQ(ch.receiver_count(), 2u);
  EXPECT_EQ(ch.send(5), 2u);
  // Every send counts, whoever was there to take it; a listener compares it with what it handled.
  EXPECT_EQ(ch.sent_count(), 5u);
}

TEST(BroadcastChannel, ClosedOnlyAfterQueueIsDrained) {
  std::optional<BroadcastChannel<int>> ch(std::in_place, 4);
  auto rx = ch->subscribe();
  ch->send(1);
  ch->send(2);
  // Two messages are still queued here, and the receiver must stay usable after the channel object
  // itself is destroyed.
  ch.reset();  // the sender side is gone
  EXPECT_EQ(drain(rx), (std::vector<std::string>{"1", "2", "closed"}));

  BroadcastChannel<int> closed(4);
  closed.close();
  // Subscribing to a closed channel is allowed; the new receiver reads "closed" at once.
  auto after = closed.subscribe();
  EXPECT_EQ(closed.send(1), 0u);
  EXPECT_EQ(closed.sent_count(), 0u);  // refused, so nobody waits for it
  EXPECT_EQ(drain(after), std::vector<std::string>{"closed"});
}

TEST(BroadcastChannel, AsyncReceiveWakesOnSendAndOnClose) {
  boost::asio::io_context io;
  BroadcastChannel<std::string> ch(16);
  auto a = ch.subscribe();
  auto b = ch.subscribe();
  std::vector<std::string> got;
  // The coroutine reaches got through this lambda's captures, so the lambda must outlive both
  // readers. The name is taken by value and lives in the frame.
  auto reader = [&](BroadcastChannel<std::string>::Receiver& rx,
                    std::string name) -> boost::asio::awaitable<void> {
    for (;;) {
      auto r = co_await rx.recv();
      if (!r) {
        EXPECT_TRUE(std::holds_alternative<Closed>(r.error()));
        got.push_back(name + ":closed");
        co_return;
      }
      got.push_back(name + ":" + *r);
    }
  };
  auto ta = start(io, reader(a, "a"));
  auto tb = start(io, reader(b, "b"));
  settle(io);
  EXPECT_TRUE(got.empty());
  ch.send("x");
  // Settling before the close fixes the order of the log: both readers take x before either sees
  // the end.
  settle(io);
  ch.close();
  settle(io);
  EXPECT_TRUE(ta->done && tb->done);
  EXPECT_EQ(got, (std::vector<std::string>{"a:x", "b:x", "a:closed", "b:closed"}));
}

// Receivers parked on one strand are resumed in one turn of it, in the order they parked: one
// handler each executor, so a send never makes a strand post itself again for the rest.
TEST(BroadcastChannel, ReceiversOfOneStrandResumeInOneTurn) {
  boost::asio::io_context io;
  BroadcastChannel<std::string> ch(16);
  auto shared = boost::asio::make_strand(io);
  auto other = boost::asio::make_strand(io);
  std::vector<BroadcastChannel<std::string>::Receiver> receivers;
  // All receivers are added before any reader starts, since the readers hold references into the
  // vector and its growth would move the elements.
  for (int i = 0; i < 4; ++i) receivers.push_back(ch.subscribe());
  std::vector<std::string> got;
  auto reader = [&](BroadcastChannel<std::string>::Receiver& rx, std::string name) -> boost::asio::awaitable<void> {
    for (;;) {
      auto r = co_await rx.recv();
      if (!r) co_return;
      got.push_back(name + ":" + *r);
    }
  };
  const std::vector<std::pair<boost::asio::any_io_executor, std::string>> where{
      {shared, "a"}, {other, "b"}, {shared, "c"}, {shared, "d"}};
  for (std::size_t i = 0; i < where.size(); ++i)
    boost::asio::co_spawn(where[i].first, reader(receivers[i], where[i].second), boost::asio::detached);
  settle(io);
  ch.send("x");
  // A context that ran out of work is stopped, and poll() on a stopped context runs nothing.
  io.restart();
  EXPECT_EQ(io.poll(), 2u);  // one turn of each strand
  ASSERT_EQ(got.size(), 4u);
  // The order between the two strands is not fixed, so b is taken out and only the shared strand's
  // order is compared.
  std::erase(got, "b:x");
  EXPECT_EQ(got, (std::vector<std::string>{"a:x", "c:x", "d:x"}));
  ch.send("y");
  settle(io);
  // Three entries were left after the erase, and four readers add one each.
  EXPECT_EQ(got.size(), 7u);
  // Lets the detached readers return while the receivers and the log they refer to still exist.
  ch.close();
  settle(io);
}

TEST(BroadcastChannel, ZeroCapacityIsRejected) {
  EXPECT_THROW(BroadcastChannel<int>(0), std::invalid_argument);
}

}  // namespace
}  // namespace plivor::runtime
