/*
 * Exercises the coroutine locks, the cancellation token and the one-shot channel. Most tests drive
 * a local io_context by hand: they start coroutines, settle until those have parked, change one
 * thing and settle again. Coroutines append to a log shared by reference, so the order in which
 * they got in can be compared with the expected one. Timeouts use a ManualClock that the test
 * advances itself, so no real time has to pass. One test uses a Runtime with four threads instead,
 * to check exclusion under real parallelism.
 */
#include "core/runtime/async_mutex.hpp"

#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/tests/test_support.hpp"
#include "core/runtime/timeout.hpp"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plivor::runtime {
namespace {

using namespace std::chrono_literals;
using testing::settle;
using testing::start;

// The guard lives in the coroutine frame, so the lock stays held across both yields and is
// released when the body ends. The id is pushed straight after the lock is won, which makes the
// vector a record of acquisition order.
boost::asio::awaitable<void> hold_mutex(AsyncMutex& m, std::vector<int>& order, int id) {
  auto guard = co_await m.lock();
  order.push_back(id);
  // Let every other contender run while the lock is held.
  co_await testing::yield();
  co_await testing::yield();
}

TEST(AsyncMutex, ServesWaitersInArrivalOrder) {
  boost::asio::io_context io;
  AsyncMutex m;
  std::vector<int> order;
  auto holder = m.try_lock();
  ASSERT_TRUE(holder);
  for (int i = 0; i < 6; ++i) start(io, hold_mutex(m, order, i));
  settle(io);
  EXPECT_TRUE(order.empty());
  // There is no settle between this unlock and the next try_lock, so no waiter has resumed yet;
  // the attempt must fail all the same.
  holder->unlock();
  // A newcomer cannot barge past the queued waiters.
  EXPECT_FALSE(m.try_lock());
  settle(io);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(m.try_lock());
}

// A false result from with_timeout means that 10 seconds passed on the given clock before the lock
// was won. A guard that was won stays in r until the coroutine ends.
boost::asio::awaitable<void> lock_or_give_up(AsyncMutex& m, ManualClock& clock,
                                             std::vector<std::string>& log, std::string name) {
  auto r = co_await with_timeout(clock, 10s, m.lock());
  log.push_back(name + (r ? ":locked" : ":gave up"));
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueue) {
  boost::asio::io_context io;
  AsyncMutex m;
  ManualClock clock;
  std::vector<std::string> log;
  auto holder = m.try_lock();
  start(io, lock_or_give_up(m, clock, log, "a"));
  settle(io);
  // The holder keeps the mutex throughout, so passing the 10 second limit is the only thing that
  // can end this wait.
  clock.advance(11s);
  settle(io);
  ASSERT_EQ(log, std::vector<std::string>{"a:gave up"});
  holder->unlock();
  // The abandoned wait must not have kept the lock.
  EXPECT_TRUE(m.try_lock());
}

// The read and the write of the counter are split by a yield on purpose. Without exclusion two
// tasks could both read 5 and both write 6, losing one round; with it, each round adds exactly
// one.
boost::asio::awaitable<void> add_under_lock(AsyncMutex& m, long& counter, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    auto guard = co_await m.lock();
    long seen = counter;
    co_await testing::yield();
    counter = seen + 1;
  }
}

TEST(AsyncMutex, ExcludesAcrossSchedulerThreads) {
  Runtime rt({.threads = 4, .blocking_threads = 2});
  AsyncMutex m;
  long counter = 0;
  std::vector<TaskHandle<void>> tasks;
  for (int i = 0; i < 8; ++i) tasks.push_back(rt.spawn(add_under_lock(m, counter, 200)));
  for (auto& t : tasks) t.wait();
  // Eight tasks of 200 rounds make 1600; a lost update would leave the total lower.
  EXPECT_EQ(counter, 8 * 200);
}

boost::asio::awaitable<void> read_section(AsyncRwLock& l, std::vector<std::string>& log,
                                          std::string name) {
  auto g = co_await l.lock_shared();
  log.push_back(name);
  co_await testing::yield();
}

boost::asio::awaitable<void> write_section(AsyncRwLock& l, std::vector<std::string>& log,
                                           std::string name) {
  auto g = co_await l.lock();
  log.push_back(name);
  co_await testing::yield();
}

TEST(AsyncRwLock, WaitingWriterBlocksNewReaders) {
  boost::asio::io_context io;
  AsyncRwLock l;
  std::vector<std::string> log;
  auto first_reader = l.try_lock_shared();
  ASSERT_TRUE(first_reader);
  // This second shared guard is a temporary, released at the end of the statement, so first_reader
  // is the only holder from here on.
  EXPECT_TRUE(l.try_lock_shared());  // readers share while no writer waits
  start(io, write_section(l, log, "w1"));
  settle(io);
  EXPECT_FALSE(l.try_lock_shared());  // a writer is waiting
  start(io, read_section(l, log, "r1"));
  start(io, read_section(l, log, "r2"));
  start(io, write_section(l, log, "w2"));
  start(io, read_section(l, log, "r3"));
  settle(io);
  EXPECT_TRUE(log.empty());
  first_reader->unlock();
  settle(io);
  // The queue was w1, r1, r2, w2, r3. w1 runs alone, the neighbours r1 and r2 follow, and r3 stays
  // behind w2 although it could have shared with the earlier readers.
  EXPECT_EQ(log, (std::vector<std::string>{"w1", "r1", "r2", "w2", "r3"}));
  EXPECT_TRUE(l.try_lock());
}

boost::asio::awaitable<void> write_or_give_up(AsyncRwLock& l, ManualClock& clock,
                                              std::vector<std::string>& log) {
  auto r = co_await with_timeout(clock, 5s, l.lock());
  log.push_back(r ? "w:locked" : "w:gave up");
}

TEST(AsyncRwLock, CancelledWriterLetsQueuedReadersIn) {
  boost::asio::io_context io;
  AsyncRwLock l;
  ManualClock clock;
  std::vector<std::string> log;
  auto reader = l.try_lock_shared();
  start(io, write_or_give_up(l, clock, log));
  settle(io);
  // The lock is held only by a reader, yet this one must queue because a writer is waiting ahead
  // of it; hence the empty log below.
  start(io, read_section(l, log, "r"));
  settle(io);
  EXPECT_TRUE(log.empty());
  // Advancing by exactly the 5 second limit is enough: reaching the deadline counts as a timeout.
  clock.advance(5s);
  settle(io);
  // The reader behind the writer gets in while the first reader still holds its lock.
  EXPECT_EQ(log, (std::vector<std::string>{"w:gave up", "r"}));
  EXPECT_TRUE(reader->owns_lock());
}

TEST(AsyncRwLock, ReadersAtTheFrontAreAdmittedTogether) {
  boost::asio::io_context io;
  AsyncRwLock l;
  std::vector<std::string> log;
  auto writer = l.try_lock();
  ASSERT_TRUE(writer);
  auto both_inside = [&]() -> boost::asio::awaitable<void> {
    auto g = co_await l.lock_shared();
    log.push_back("in");
    // Wait until the other reader is inside as well; would hang if they were serialised.
    while (log.size() < 2) co_await testing::yield();
  };
  auto a = start(io, both_inside());
  auto b = start(io, both_inside());
  settle(io);
  writer->unlock();
  settle(io);
  EXPECT_TRUE(a->done && b->done);
}

TEST(CancellationToken, ChildFollowsParentNotTheOtherWay) {
  CancellationToken parent;
  auto child = parent.child();
  auto grandchild = child.child();
  auto sibling = parent.child();
  // Cancelling one child must reach neither its parent nor the parent's other child.
  sibling.cancel();
  EXPECT_FALSE(parent.is_cancelled());
  EXPECT_FALSE(child.is_cancelled());
  parent.cancel();
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_TRUE(grandchild.is_cancelled());
  // A child made after the cancel starts out cancelled.
  EXPECT_TRUE(parent.child().is_cancelled());
  EXPECT_TRUE(CancellationToken(parent).is_cancelled());  // copies share state
}

TEST(CancellationToken, WaitRacesOtherWork) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::io_context io;
  CancellationToken token;
  ManualClock clock;
  auto race = [&]() -> boost::asio::awaitable<int> {
    // The operator cancels the losing side and returns a variant whose index names the winner: 0
    // for the token, 1 for the sleep. The temporary child token lives until the whole co_await
    // expression has finished.
    auto r = co_await (token.child().wait() || clock.sleep_for(60s));
    co_return static_cast<int>(r.index());
  };
  auto cancelled = start(io, race());
  settle(io);
  token.cancel();
  settle(io);
  ASSERT_TRUE(cancelled->done);
  EXPECT_EQ(cancelled->value, 0);
  EXPECT_EQ(clock.sleepers(), 0u);  // the loser was cancelled

  // A fresh token is needed because the first one is already cancelled and would win at once.
  CancellationToken untouched;
  auto other = [&]() -> boost::asio::awaitable<int> {
    auto r = co_await (untouched.wait() || clock.sleep_for(60s));
    co_return static_cast<int>(r.index());
  };
  auto slept = start(io, other());
  settle(io);
  clock.advance(60s);
  settle(io);
  ASSERT_TRUE(slept->done);
  EXPECT_EQ(slept->value, 1);
}

// The quiet wait ends as wait() does once the token is cancelled; when the wait itself is
// cancelled (it lost a race), wait() throws and the quiet one returns.
TEST(CancellationToken, QuietWaitEndsWithoutAnExceptionWhenItIsCancelled) {
  for (const bool quiet : {false, true}) {
    boost::asio::io_context io;
    CancellationToken token;
    boost::asio::cancellation_signal signal;
    auto wait = [&]() -> boost::asio::awaitable<void> {
      if (quiet) co_await token.wait_unless_cancelled();
      else co_await token.wait();
    };
    auto waited = start(io, wait(), signal);
    settle(io);
    EXPECT_FALSE(waited->done);
    // This cancels the coroutine's wait, not the token, which is why the token is still expected
    // to be uncancelled afterwards.
    signal.emit(boost::asio::cancellation_type::terminal);
    settle(io);
    ASSERT_TRUE(waited->done);
    EXPECT_EQ(static_cast<bool>(waited->error), !quiet) << "quiet " << quiet;
    EXPECT_FALSE(token.is_cancelled());
  }
  // Here the token itself is cancelled, the ordinary way for the quiet wait to end.
  boost::asio::io_context io;
  CancellationToken token;
  auto ended = start(io, token.wait_unless_cancelled());
  settle(io);
  EXPECT_FALSE(ended->done);
  token.cancel();
  settle(io);
  EXPECT_TRUE(ended->done);
}

TEST(OneShot, DeliversOnceOrReportsDroppedSender) {
  boost::asio::io_context io;
  {
    auto [tx, rx] = OneShot<std::string>::create();
    auto recv = [&]() -> boost::asio::awaitable<std::expected<std::string, OneShotError>> {
      co_return co_await rx.recv();
    };
    auto got = start(io, recv());
    settle(io);
    EXPECT_FALSE(got->done);
    EXPECT_TRUE(tx.send("answer"));
    EXPECT_FALSE(tx.send("again"));
    settle(io);
    ASSERT_TRUE(got->done);
    // There are two layers to check: whether the coroutine produced a result, and whether that
    // result holds a string or an error.
    ASSERT_TRUE(got->value && *got->value);
    EXPECT_EQ(**got->value, "answer");
    // Once the value has been received, a further attempt reports Taken, distinct from the
    // SenderDropped case below.
    EXPECT_EQ(rx.try_recv().error(), OneShotError::Taken);
  }
  {
    auto pair = OneShot<int>::create();
    auto rx = std::move(pair.second);
    // Holding the sender in an optional lets the test destroy it at a chosen moment, while the
    // receiver is already parked.
    std::optional<OneShot<int>::Sender> tx(std::move(pair.first));
    auto recv = [&]() -> boost::asio::awaitable<std::expected<int, OneShotError>> {
      co_return co_await rx.recv();
    };
    auto got = start(io, recv());
    settle(io);
    tx.reset();
    settle(io);
    ASSERT_TRUE(got->done);
    ASSERT_TRUE(got->value && !*got->value);
    EXPECT_EQ(got->value->error(), OneShotError::SenderDropped);
  }
  {
    auto [tx, rx] = OneShot<int>::create();
    { auto gone = std::move(rx); }
    // The receiver was moved into the inner block and destroyed at its end, so the sender must see
    // it gone and refuse the value.
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send(1));
  }
}

}  // namespace
}  // namespace plivor::runtime
