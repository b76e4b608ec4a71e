/*
 * Checks how a spawned task ends, by abort, result, exception or loss of its io_context, and what
 * its handle reports afterwards. Small coroutines supply the endings, and join_text turns a join
 * into a string so that values and failures compare alike. Handlers queued on the context run only
 * when settle polls it, which fixes the order of steps in each test.
 */
#include "core/runtime/task.hpp"

#include "core/runtime/clock.hpp"
#include "core/runtime/tests/test_support.hpp"

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace plivor::runtime {
namespace {

using namespace std::chrono_literals;
using testing::settle;
using testing::start;

// Polling never waits out the 24 hours, so in these tests the coroutine ends only by cancellation
// or by destruction of its frame.
boost::asio::awaitable<int> sleep_forever() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 24h);
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return 1;
}

boost::asio::awaitable<int> fail() {
  // Suspending once first makes the throw happen in a later handler, not in the coroutine's first
  // step.
  co_await testing::yield();
  throw std::runtime_error("task failed");
}

boost::asio::awaitable<int> value() { co_return 7; }

// Needs a non-null pointer, as rethrow_exception requires one. The system_error clause must stay
// first because that type derives from std::exception.
std::string outcome(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& err) {
    return err.code() == boost::asio::error::operation_aborted ? "aborted" : err.what();
  } catch (const std::exception& err) {
    return err.what();
  }
}

// Holds the handle by reference, so the handle must outlive this coroutine.
boost::asio::awaitable<std::string> join_text(TaskHandle<int>& h) {
  try {
    co_return std::to_string(co_await h.join());
  } catch (...) {
    co_return outcome(std::current_exception());
  }
}

TEST(TaskHandle, AbortEndsTaskBlockedInTimer) {
  boost::asio::io_context io;
  auto task = spawn(io.get_executor(), sleep_forever());
  auto joined = start(io, join_text(task));
  settle(io);
  EXPECT_FALSE(task.is_finished());
  task.abort();
  settle(io);
  EXPECT_TRUE(task.is_finished());
  ASSERT_TRUE(joined->done);
  EXPECT_EQ(joined->value, "aborted");
  task.abort();  // no-op once finished
  settle(io);
}

TEST(TaskHandle, AbortBeforeTheTaskStarted) {
  boost::asio::io_context io;
  auto task = spawn(io.get_executor(), sleep_forever());
  task.abort();
  settle(io);
  ASSERT_TRUE(task.is_finished());
  EXPECT_EQ(outcome(task.error()), "aborted");
}

TEST(TaskHandle, ResultOrFailureReachesTheAwaiter) {
  boost::asio::io_context io;
  auto good = spawn(io.get_executor(), value());
  auto bad = spawn(io.get_executor(), fail());
  auto g = start(io, join_text(good));
  auto b = start(io, join_text(bad));
  settle(io);
  EXPECT_EQ(g->value, "7");
  EXPECT_EQ(b->value, "task failed");
  EXPECT_EQ(outcome(bad.error()), "task failed");
  EXPECT_FALSE(good.error());
  // The failure stays reportable; the value is taken once.
  EXPECT_THROW(bad.wait(), std::runtime_error);
  // join_text already took the 7 through join.
  EXPECT_THROW(good.wait(), std::logic_error);
}

TEST(TaskHandle, UnobservedFailureDoesNotCrash) {
  boost::asio::io_context io;
  { spawn(io.get_executor(), fail()); }
  auto v = spawn(io.get_executor(), value());
  settle(io);
  EXPECT_EQ(v.wait(), 7);
}

TEST(TaskHandle, TaskDroppedWithItsContextReportsFailure) {
  // Declared outside the block so that the handle outlives the context, whose destruction ends the
  // parked coroutine.
  TaskHandle<int> task;
  {
    boost::asio::io_context io;
    task = spawn(io.get_executor(), sleep_forever());
    settle(io);
  }
  ASSERT_TRUE(task.is_finished());
  EXPECT_THROW(task.wait(), std::runtime_error);
}

}  // namespace
}  // namespace plivor::runtime
