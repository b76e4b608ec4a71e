/*
 * Drives SharedWakeups with a clock the tests move by hand. Each sleeper is a task on the
 * fixture's one strand that bumps a counter once woken; the tests wait for the expected number of
 * clock sleepers before they advance the time, then compare the counters.
 */
#include "core/providers/shared_wakeups.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "core/providers/tests/fake_sources.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::providers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::eventually;

class SharedWakeupsTest : public ::testing::Test {
 protected:
  runtime::TaskHandle<void> sleeper(runtime::Clock::time_point at, std::atomic<int>& woken) {
    return runtime.spawn_on(strand, sleep(at, woken));
  }
  asio::awaitable<void> sleep(runtime::Clock::time_point at, std::atomic<int>& woken) {
    co_await wakeups.sleep_until(at);
    // Reached only when the sleep ends normally: an aborted task leaves its counter alone, which
    // is why `gone` stays 0.
    ++woken;
  }

  runtime::ManualClock clock;
  runtime::Runtime runtime{{2, 2}};
  // Built from `runtime`, as `wakeups` is from `clock`, so these members must keep their order.
  asio::any_io_executor strand = runtime::detail::make_task_strand(runtime.executor());
  SharedWakeups wakeups{clock};
};

TEST_F(SharedWakeupsTest, SleepersOfOneInstantShareOneClockSleepAndWakeTogether) {
  std::atomic<int> woken = 0, later = 0;
  const auto at = clock.now() + 250ms;
  auto a = sleeper(at, woken), b = sleeper(at, woken), c = sleeper(at + 1ms, later);
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 2; }));  // one for `at`, one for `at + 1ms`
  clock.advance(249ms);
  EXPECT_EQ(woken, 0);
  clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return woken == 2; }));
  EXPECT_EQ(later, 0);
  clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return later == 1; }));
}

// The sleeper on the clock leaves (its sampler stopped): the others of its instant must still
// wake at that instant, not sleep on forever.
TEST_F(SharedWakeupsTest, ACancelledSleeperHandsTheInstantOn) {
  std::atomic<int> woken = 0, gone = 0;
  const auto at = clock.now() + 250ms;
  auto first = sleeper(at, gone);
  // `first` must be on the clock before the others start, so that aborting it forces a handover.
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  auto second = sleeper(at, woken), third = sleeper(at, woken);
  first.abort();
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1 && first.is_finished(); }));
  // Whether or not `second` took over the clock sleep, only `third` is left, so the advance brings
  // `woken` to 1, not 2.
  second.abort();
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1 && second.is_finished(); }));
  clock.advance(250ms);
  ASSERT_TRUE(eventually([&] { return woken == 1; }));
  EXPECT_EQ(gone, 0);
  // An instant that has passed returns at once.
  auto late = sleeper(at, woken);
  ASSERT_TRUE(eventually([&] { return woken == 2; }));
}

}  // namespace
}  // namespace plivor::providers
