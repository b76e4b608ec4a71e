/*
 * Tests sleeping and timeouts, mostly on a manual clock that moves only when advanced, so hours
 * pass without waiting. The usual pattern is to start a coroutine, settle the io_context until it
 * is parked, then advance the clock or emit a cancellation, and settle again before checking. A
 * sleeper count of zero at the end shows that no sleep was left parked on the manual clock.
 */
#include "core/runtime/clock.hpp"

#include "core/runtime/tests/test_support.hpp"
#include "core/runtime/timeout.hpp"

#include <boost/asio/cancellation_signal.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plivor::runtime {
namespace {

using namespace std::chrono_literals;
using testing::settle;
using testing::start;

// The clock and the log are held by reference and must outlive the coroutine. The name is logged
// only if the sleep ends normally, since a throw skips that line.
boost::asio::awaitable<void> sleep_and_log(Clock& clock, Clock::duration d,
                                           std::vector<std::string>& log, std::string name) {
  co_await clock.sleep_for(d);
  log.push_back(name);
}

TEST(ManualClock, AdvanceWakesDueSleepersInDeadlineOrder) {
  boost::asio::io_context io;
  ManualClock clock;
  std::vector<std::string> log;
  start(io, sleep_and_log(clock, 30s, log, "30s"));
  start(io, sleep_and_log(clock, 10s, log, "10s-a"));
  start(io, sleep_and_log(clock, 300s, log, "300s"));
  start(io, sleep_and_log(clock, 20s, log, "20s"));
  start(io, sleep_and_log(clock, 10s, log, "10s-b"));
  start(io, sleep_and_log(clock, 0s, log, "now"));
  settle(io);
  EXPECT_EQ(log, std::vector<std::string>{"now"});
  // Six were started, but the zero sleep finished without the clock moving, which leaves five
  // parked.
  EXPECT_EQ(clock.sleepers(), 5u);

  struct Step {
    Clock::duration advance;
    std::vector<std::string> woken;
  };
  // The steps add up to 9s, 10s, 35s, 299s and 300s. The jump to 35s passes two deadlines at once
  // and must wake 20s before 30s, although 30s was started first; the two 10s sleepers share a
  // deadline and wake in the order they started.
  const std::vector<Step> steps = {
      {9s, {}},
      {1s, {"10s-a", "10s-b"}},  // a deadline reached exactly counts
      {25s, {"20s", "30s"}},
      {264s, {}},
      {1s, {"300s"}},
  };
  for (const auto& step : steps) {
    log.clear();
    clock.advance(step.advance);
    settle(io);
    EXPECT_EQ(log, step.woken);
  }
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, SystemTimeMovesWithSteadyTime) {
  ManualClock clock;
  const auto steady = clock.now();
  const auto wall = clock.system_now();
  clock.advance(90min);
  EXPECT_EQ(clock.now() - steady, 90min);
  EXPECT_EQ(clock.system_now() - wall, 90min);
}

TEST(ManualClock, DestroyingItEndsParkedSleepers) {
  boost::asio::io_context io;
  std::vector<std::string> log;
  auto clock = std::make_unique<ManualClock>();
  auto s = start(io, sleep_and_log(*clock, 1h, log, "woke"));
  settle(io);
  // The sleeper is still parked on the clock at this point. It must end with an error rather than
  // hang, and the log stays empty because the code after the sleep is not reached.
  clock.reset();
  settle(io);
  ASSERT_TRUE(s->done);
  EXPECT_TRUE(s->error);
  EXPECT_TRUE(log.empty());
}

boost::asio::awaitable<int> answer_after(Clock& clock, Clock::duration d) {
  co_await clock.sleep_for(d);
  co_return 42;
}

// The throw comes after the sleep, so a cancellation during the sleep ends it before this error is
// raised.
boost::asio::awaitable<int> fail_after(Clock& clock, Clock::duration d) {
  co_await clock.sleep_for(d);
  throw std::runtime_error("operation failed");
}

// A quiet sleep says whether its deadline came; cancelled, it returns false where sleep_until
// throws, on both clocks, and leaves no sleeper behind.
TEST(Clock, QuietSleepReturnsFalseWhenCancelled) {
  for (const bool manual : {true, false}) {
    for (const bool cancel : {false, true}) {
      boost::asio::io_context io;
      ManualClock manual_clock;
      Clock& clock = manual ? static_cast<Clock&>(manual_clock) : system_clock();
      boost::asio::cancellation_signal signal;
      std::optional<bool> slept;
      auto sleep = [&]() -> boost::asio::awaitable<void> {
        // The deadline is computed when the coroutine first runs, which is why the test settles
        // before it advances: the manual clock then moves by exactly the hour slept.
        slept = co_await clock.sleep_until_unless_cancelled(clock.now() + (manual ? 1h : 5ms));
      };
      auto sleeping = start(io, sleep(), signal);
      settle(io);
      if (cancel) signal.emit(boost::asio::cancellation_type::terminal);
      else if (manual) manual_clock.advance(1h);
      // Real time has to pass here. Five seconds is only an upper bound, as run_for returns once
      // no work is left.
      if (!cancel && !manual) io.run_for(std::chrono::seconds(5));
      settle(io);
      ASSERT_TRUE(sleeping->done) << manual << cancel;
      EXPECT_FALSE(sleeping->error) << manual << cancel;
      ASSERT_TRUE(slept.has_value());
      EXPECT_EQ(*slept, !cancel) << manual << cancel;
      // This says something only for the manual clock; in the system clock's rounds nothing sleeps
      // on it.
      EXPECT_EQ(manual_clock.sleepers(), 0u);
    }
  }
}

// A timeout cancelled from outside still ends in an error, not in a timeout or a result.
TEST(WithTimeout, CancelledFromOutsideEndsInAnError) {
  boost::asio::io_context io;
  ManualClock clock;
  boost::asio::cancellation_signal signal;
  auto timed = [&]() -> boost::asio::awaitable<void> {
    (void)co_await with_timeout(clock, 5s, answer_after(clock, 10s));
  };
  auto r = start(io, timed(), signal);
  settle(io);
  // The clock is never advanced, so neither the 5s limit nor the 10s of work can be reached, and
  // the signal alone ends the wait.
  signal.emit(boost::asio::cancellation_type::terminal);
  settle(io);
  ASSERT_TRUE(r->done);
  EXPECT_TRUE(r->error);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(WithTimeout, ResultTimeoutOrFailure) {
  struct Case {
    const char* name;
    Clock::duration work;
    bool fails;
    Clock::duration limit;
    std::string expected;
  };
  // Work and limit always differ, so one side clearly comes first. In the last case the limit ends
  // the wait at 5s, and the failure due at 10s must not show up.
  const std::vector<Case> cases = {
      {"finishes first", 1s, false, 5s, "42"},
      {"deadline first", 10s, false, 5s, "timed out"},
      {"fails first", 1s, true, 5s, "error: operation failed"},
      {"fails after the deadline", 10s, true, 5s, "timed out"},
  };
  for (const auto& c : cases) {
    boost::asio::io_context io;
    ManualClock clock;
    auto op = c.fails ? fail_after(clock, c.work) : answer_after(clock, c.work);
    auto r = start(io, with_timeout(clock, c.limit, std::move(op)));
    settle(io);
    // Moves just to the earlier of the two events, for example min(10s, 5s) = 5s, so the other
    // side is still pending when the outcome is decided.
    clock.advance(std::min(c.work, c.limit));
    settle(io);
    ASSERT_TRUE(r->done) << c.name;
    std::string got;
    if (r->error) {
      try {
        std::rethrow_exception(r->error);
      } catch (const std::exception& e) {
        got = std::string("error: ") + e.what();
      }
    } else if (*r->value) {
      // The first star reaches the expected that with_timeout returned, the second the number in
      // it.
      got = std::to_string(**r->value);
    } else {
      got = "timed out";
    }
    EXPECT_EQ(got, c.expected) << c.name;
    // The loser was cancelled, not left asleep.
    EXPECT_EQ(clock.sleepers(), 0u) << c.name;
  }
}

TEST(WithTimeout, VoidOperationAndRealClock) {
  boost::asio::io_context io;
  auto& clock = system_clock();
  // One millisecond against an hour, in both directions: the gap is wide enough that scheduling
  // delays on the real clock do not change which side comes first.
  auto quick = [&]() -> boost::asio::awaitable<std::expected<void, TimedOut>> {
    co_return co_await with_timeout(clock, 1h, clock.sleep_for(1ms));
  };
  EXPECT_TRUE(testing::run(io, quick()));
  auto slow = [&]() -> boost::asio::awaitable<std::expected<void, TimedOut>> {
    co_return co_await with_timeout(clock, 1ms, clock.sleep_for(1h));
  };
  EXPECT_FALSE(testing::run(io, slow()));
}

}  // namespace
}  // namespace plivor::runtime
