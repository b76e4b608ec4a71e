#include "app/platform/mouse_hook.hpp"

#include <gtest/gtest.h>

#include "core/logging/capture.hpp"

namespace {

using namespace plivor::app::platform;
namespace logging = plivor::logging;

WatchdogSample sample(int pointer_x, std::uint64_t hook_count, std::uint32_t last_input, std::uint32_t hook_time = 0) {
  return {{pointer_x, 0}, hook_count, last_input, hook_time};
}

struct Recorder {
  std::vector<int> ticks;  // when attempts ran
  std::vector<bool> logged;
  AttemptOutcome outcome = AttemptOutcome::failed;
  int now = 0;
  std::uint64_t count = 0;  // the hook's last known activity
  std::uint32_t hook_time = 0;
  HookWatchdog watchdog{[this](std::uint8_t delay, bool log) {
    ticks.push_back(now);
    logged.push_back(log);
    if (log) report_hook_recovery(std::nullopt, delay * 2000u, outcome == AttemptOutcome::reinstalled);
    return outcome;
  }};
  // A tick of silent hook with input and movement going on.
  void silent_tick() {
    ++now;
    watchdog.tick(sample(now, count, static_cast<std::uint32_t>(now), hook_time));
  }
};

TEST(HookWatchdog, FailingRecoveriesBackOffTo30Ticks) {
  Recorder r;
  r.watchdog.start(sample(0, 0, 0));
  for (int i = 0; i < 100; ++i) r.silent_tick();
  std::vector<int> gaps;
  for (std::size_t i = 1; i < r.ticks.size(); ++i) gaps.push_back(r.ticks[i] - r.ticks[i - 1]);
  EXPECT_EQ(r.ticks.front(), 2);  // declared lost on the second silent tick
  EXPECT_EQ(std::vector<int>(gaps.begin(), gaps.begin() + 6), (std::vector<int>{2, 4, 8, 16, 30, 30}));
  EXPECT_TRUE(r.logged.front());
  EXPECT_EQ(std::count(r.logged.begin(), r.logged.end(), true), 1);
  EXPECT_EQ(r.watchdog.phase(), HookHealth::retry_pending);
}

TEST(HookWatchdog, QuietKeyboardOrReportingHookIsNotSuspect) {
  Recorder r;
  r.watchdog.start(sample(0, 0, 0));
  for (int i = 0; i < 5; ++i) r.watchdog.tick(sample(0, 0, 0));         // nobody touches anything
  for (int i = 1; i < 5; ++i) r.watchdog.tick(sample(0, 0, 100u + i));  // typing, no pointer movement
  for (int i = 1; i < 5; ++i) r.watchdog.tick(sample(i, i, 200u + i, i));  // the hook reports the moves
  // One suspect tick, then the hook speaks before the next: no recovery.
  r.watchdog.tick(sample(50, 4, 300, 4));
  r.watchdog.tick(sample(51, 5, 301, 5));
  EXPECT_TRUE(r.ticks.empty());
  EXPECT_EQ(r.watchdog.phase(), HookHealth::observing);
}

TEST(HookWatchdog, ReinstalledHookAnnouncesItsReturnOnceAndEpisodesLogAtMostEvery150Ticks) {
  logging::ScopedCapture capture;
  Recorder r;
  r.outcome = AttemptOutcome::reinstalled;
  r.watchdog.start(sample(0, 0, 0));
  r.silent_tick();
  r.silent_tick();
  ASSERT_EQ(r.ticks, (std::vector<int>{2}));
  EXPECT_EQ(r.watchdog.phase(), HookHealth::reinstalled);
  const char* resumed = "Windows regional click-through recovered after the mouse hook resumed reporting";
  r.watchdog.tick(sample(10, 7, 10, 7));  // events again
  r.watchdog.tick(sample(11, 8, 11, 8));
  EXPECT_EQ(r.watchdog.phase(), HookHealth::observing);
  EXPECT_EQ(capture.find(std::string(hook_target), resumed).size(), 1u);
  auto warned = capture.find(std::string(hook_target),
                             "Windows input continued while the mouse hook stopped reporting; plivor held the bar fully "
                             "interactive and reinstalled the hook. If this repeats, allow plivor's global mouse hook in "
                             "antivirus or anti-cheat software");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].fields.dump(), R"({"retry_delay_ms":4000})");
  // A second episode soon after: recovered without a line, and without its INFO either.
  r.now = 20;
  r.count = 8;
  r.hook_time = 8;
  r.silent_tick();
  r.silent_tick();
  ASSERT_EQ(r.logged, (std::vector<bool>{true, false}));
  r.watchdog.tick(sample(40, 9, 40, 9));
  EXPECT_EQ(capture.find(std::string(hook_target), resumed).size(), 1u);
}

TEST(HookWatchdog, DetachedStopsActing) {
  Recorder r;
  r.outcome = AttemptOutcome::detached;
  r.watchdog.start(sample(0, 0, 0));
  for (int i = 0; i < 20; ++i) r.silent_tick();
  EXPECT_EQ(r.ticks.size(), 1u);
  EXPECT_EQ(r.watchdog.phase(), HookHealth::detached);
}

TEST(HookWatchdog, SamplingFailuresLogOnceAndTheirRecoveryOnce) {
  logging::ScopedCapture capture;
  Recorder r;
  r.watchdog.start(std::unexpected(Error("no idle time")));
  EXPECT_EQ(r.watchdog.phase(), HookHealth::unsampled);
  for (int i = 0; i < 5; ++i) r.watchdog.tick(std::unexpected(Error("no idle time")));
  r.watchdog.tick(sample(0, 0, 0));
  EXPECT_EQ(r.watchdog.phase(), HookHealth::observing);
  r.watchdog.tick(std::unexpected(Error("again")));  // within 150 ticks of the logged run
  const char* failed =
      "Windows mouse-hook watchdog could not sample session input; the existing routing state is retained, but silent "
      "hook loss cannot be detected until sampling recovers";
  EXPECT_EQ(capture.find(std::string(hook_target), failed).size(), 1u);
  EXPECT_EQ(capture.find(std::string(hook_target), "Windows mouse-hook watchdog input sampling recovered").size(), 1u);
}

}  // namespace
