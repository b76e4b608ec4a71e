/*
 * Checks how a TaskGroup ends its tasks: stop signals the group's token, aborts what has not ended
 * after a grace period, and gives up at a deadline. Its result tells whether it got by without
 * aborting or abandoning a task. The helper tasks bump a shared atomic as they end, so a test can
 * tell that even aborted ones were unwound.
 */
#include "core/runtime/task_group.hpp"

#include "core/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <thread>

namespace plivor::runtime {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Ends when the group's signal comes.
asio::awaitable<void> until_signalled(CancellationToken token, std::atomic<int>& ended) {
  co_await token.wait();
  ++ended;
}

// Ignores the signal: sleeps in steps until aborted.
asio::awaitable<void> deaf(std::atomic<int>& ended) {
  // The loop has no normal exit, so the count is raised by a destructor, which runs when the abort
  // unwinds the frame.
  struct Count {
    std::atomic<int>& n;
    ~Count() { ++n; }
  } count{ended};
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(10ms);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

TEST(TaskGroup, StopsCooperativeTasksOnTheSignalAndAbortsTheRest) {
  Runtime rt({2, 1});
  struct Case {
    int cooperative;
    int deaf;
    bool clean;
  };
  // In the case of two cooperative tasks and one deaf one, two end on the signal and the third is
  // aborted after 200 ms. All three are counted as ended, yet stop returns false.
  for (const Case c : {Case{3, 0, true}, Case{0, 2, false}, Case{2, 1, false}, Case{0, 0, true}}) {
    std::atomic<int> ended{0};
    TaskGroup group(rt, 200ms, 1s);
    for (int i = 0; i < c.cooperative; ++i) group.spawn(until_signalled(group.token(), ended));
    for (int i = 0; i < c.deaf; ++i) group.spawn(deaf(ended));
    EXPECT_EQ(group.stop(), c.clean) << c.cooperative << "+" << c.deaf;
    EXPECT_EQ(ended.load(), c.cooperative + c.deaf);
    EXPECT_EQ(group.running(), 0u);
    EXPECT_TRUE(group.stop());  // again: nothing left
  }
}

TEST(TaskGroup, AbortsATaskSpawnedAfterItsStop) {
  Runtime rt({1, 1});
  std::atomic<int> ended{0};
  TaskGroup group(rt);
  group.stop();
  auto late = group.spawn(deaf(ended));
  EXPECT_THROW(late.wait(), boost::system::system_error);
  // A count of one shows that the body had started before the abort ended it.
  EXPECT_EQ(ended.load(), 1);
}

TEST(TaskGroup, TheRuntimesStopEndsItsTasksToo) {
  std::atomic<int> ended{0};
  Runtime rt({1, 1});
  TaskGroup group(rt, 200ms, 1s);
  group.spawn(deaf(ended));
  group.spawn(deaf(ended));
  EXPECT_TRUE(rt.stop());
  EXPECT_EQ(ended.load(), 2);
  EXPECT_EQ(group.running(), 0u);
  // The runtime's stop has already ended both deaf tasks, so the group has nothing to abort and
  // reports true.
  EXPECT_TRUE(group.stop());
}

TEST(TaskGroup, GivesUpOnATaskStuckOutsideAnyWaitAfterTheDeadline) {
  Runtime rt({1, 1});
  std::atomic<bool> release{false};
  TaskGroup group(rt, 0ms, 100ms);
  auto stuck = [](std::atomic<bool>& r) -> asio::awaitable<void> {
    while (!r) std::this_thread::sleep_for(5ms);  // a body that never waits
    co_return;
  };
  group.spawn(stuck(release));
  // Gives the task time to enter its loop; from there it never suspends, so an abort has no wait
  // to interrupt.
  std::this_thread::sleep_for(20ms);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(group.stop());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);  // a hang guard
  EXPECT_EQ(group.running(), 1u);
  release = true;
}

}  // namespace
}  // namespace plivor::runtime
