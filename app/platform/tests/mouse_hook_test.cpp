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
    if (log && outcome != AttemptOutcome::intact)
      report_hook_recovery(std::nullopt, delay * 2000u, outcome == AttemptOutcome::reinstalled);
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

// Input without pointer events while the window system still holds the selection (a warped
// pointer): the attempt finds the hook intact, nothing is logged, and watching goes on.
TEST(HookWatchdog, AnIntactHookIsLeftAloneWithoutALine) {
  logging::ScopedCapture capture;
  Recorder r;
  r.outcome = AttemptOutcome::intact;
  r.watchdog.start(sample(0, 0, 0));
  for (int i = 0; i < 6; ++i) r.silent_tick();
  EXPECT_EQ(r.ticks, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(r.watchdog.phase(), HookHealth::observing);
  for (const auto& e : capture.events()) {
    EXPECT_NE(e.target, hook_target) << e.message;
  }
  r.logged.clear();
  r.outcome = AttemptOutcome::failed;
  r.silent_tick();
  r.silent_tick();
  // A real loss later is still told, at once.
  ASSERT_EQ(r.logged, (std::vector<bool>{true}));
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
  const char* resumed = "input shaping recovered: the X server sends plivor pointer events again";
  r.watchdog.tick(sample(10, 7, 10, 7));  // events again
  r.watchdog.tick(sample(11, 8, 11, 8));
  EXPECT_EQ(r.watchdog.phase(), HookHealth::observing);
  EXPECT_EQ(capture.find(std::string(hook_target), resumed).size(), 1u);
  auto warned = capture.find(std::string(hook_target),
                             "input continued while the X server stopped sending plivor pointer events; plivor held the "
                             "bar fully interactive and selected the pointer events again");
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
      "pointer-watch watchdog could not sample session input; the existing routing state is retained, but silent "
      "hook loss cannot be detected until sampling recovers";
  EXPECT_EQ(capture.find(std::string(hook_target), failed).size(), 1u);
  EXPECT_EQ(capture.find(std::string(hook_target), "pointer-watch watchdog input sampling recovered").size(), 1u);
}

// A stretch without input, taken as one skip when the watchdog rests, leaves every later act and
// log line where ticking through it puts them.
TEST(HookWatchdog, RestingThroughAQuietStretchActsAndLogsAsTickingThroughIt) {
  using Step = std::expected<WatchdogSample, Error>;
  struct Scenario {
    const char* name;
    AttemptOutcome outcome;
    std::vector<Step> steps;
  };
  const auto quiet = [](std::vector<Step>& steps, int n) {
    for (int i = 0; i < n; ++i) steps.push_back(steps.back());
  };
  // Input with pointer movement and a silent hook, `n` ticks from pointer position `x` on.
  const auto silent = [](std::vector<Step>& steps, int x, int n, std::uint64_t count, std::uint32_t time) {
    for (int i = 0; i < n; ++i) steps.push_back(sample(x + i, count, static_cast<std::uint32_t>(x + i), time));
  };
  std::vector<Scenario> scenarios;
  for (int rest : {60, 100, 200}) {
    Scenario lost{"lost after a rest", AttemptOutcome::reinstalled, {sample(0, 0, 0)}};
    for (int i = 1; i <= 3; ++i) lost.steps.push_back(sample(i, i, i, i));  // the hook reports
    quiet(lost.steps, rest);
    silent(lost.steps, 1000, 3, 3, 3);
    lost.steps.push_back(sample(2000, 9, 2000, 9));  // reporting again
    quiet(lost.steps, rest);
    silent(lost.steps, 3000, 3, 9, 9);  // a second episode: logged only 150 ticks after the first
    scenarios.push_back(std::move(lost));

    // Reinstalled, then nobody uses the machine, then input goes on with the hook still silent.
    Scenario reinstalled{"a silent reinstalled hook after a rest", AttemptOutcome::reinstalled, {sample(0, 0, 0)}};
    silent(reinstalled.steps, 1, 6, 0, 0);  // a second reinstall, whose countdown still runs
    quiet(reinstalled.steps, rest);
    silent(reinstalled.steps, 500, 40, 0, 0);
    scenarios.push_back(std::move(reinstalled));

    Scenario sampling{"sampling fails after a rest", AttemptOutcome::failed, {sample(0, 0, 0)}};
    sampling.steps.push_back(std::unexpected(Error("no idle time")));
    sampling.steps.push_back(sample(0, 0, 0));
    quiet(sampling.steps, rest);
    sampling.steps.push_back(std::unexpected(Error("no idle time")));
    sampling.steps.push_back(sample(5, 5, 5, 5));
    scenarios.push_back(std::move(sampling));
  }
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(std::string(scenario.name) + ", " + std::to_string(scenario.steps.size()) + " steps");
    std::vector<std::string> lines[2];
    std::vector<int> attempts[2];
    std::vector<bool> logged[2];
    std::uint64_t skipped = 0;
    for (bool resting : {false, true}) {
      logging::ScopedCapture capture;
      Recorder r;
      r.outcome = scenario.outcome;
      r.watchdog.start(scenario.steps.front());
      std::uint64_t due = 0;
      for (std::size_t i = 1; i < scenario.steps.size(); ++i) {
        r.now = static_cast<int>(i);
        const Step& step = scenario.steps[i];
        const Step& before = scenario.steps[i - 1];
        const bool unchanged = step && before && step->last_input_tick == before->last_input_tick &&
                               step->hook_event_count == before->hook_event_count &&
                               step->last_hook_time == before->last_hook_time && step->pointer == before->pointer;
        if (resting && (due > 0 || r.watchdog.at_rest()) && unchanged) {
          ++due;
          ++skipped;
          continue;
        }
        if (due > 0) r.watchdog.skip_quiet_ticks(std::exchange(due, 0));
        r.watchdog.tick(step);
      }
      for (const auto& e : capture.events()) lines[resting].push_back(e.message);
      attempts[resting] = r.ticks;
      logged[resting] = r.logged;
    }
    EXPECT_EQ(attempts[0], attempts[1]);
    EXPECT_EQ(logged[0], logged[1]);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_GT(skipped, 0u);
  }
}

TEST(HookWatchdog, RestsOnlyWhenNothingWaitsForTheNextTick) {
  Recorder r;
  r.watchdog.start(sample(0, 0, 0));
  EXPECT_FALSE(r.watchdog.at_rest());  // no tick yet
  r.watchdog.tick(sample(0, 0, 0));
  EXPECT_TRUE(r.watchdog.at_rest());
  r.watchdog.tick(sample(1, 1, 1, 1));  // input the hook saw
  EXPECT_FALSE(r.watchdog.at_rest());
  r.watchdog.tick(sample(5, 1, 5, 1));  // input the hook missed
  r.watchdog.tick(sample(5, 1, 5, 1));  // no input since, but the hook is lost: a retry waits
  EXPECT_EQ(r.ticks.size(), 1u);
  EXPECT_EQ(r.watchdog.phase(), HookHealth::retry_pending);
  EXPECT_FALSE(r.watchdog.at_rest());
  // Reinstalled and not used since, it rests; once input went on without it, a later tick acts.
  Recorder back;
  back.outcome = AttemptOutcome::reinstalled;
  back.watchdog.start(sample(0, 0, 0));
  back.watchdog.tick(sample(5, 0, 5));
  back.watchdog.tick(sample(5, 0, 5));
  ASSERT_EQ(back.watchdog.phase(), HookHealth::reinstalled);
  EXPECT_TRUE(back.watchdog.at_rest());
  back.watchdog.tick(sample(6, 0, 6));  // input, the hook silent: the countdown runs
  back.watchdog.tick(sample(6, 0, 6));  // and ends in a second reinstall, with a longer one
  ASSERT_EQ(back.ticks.size(), 2u);
  back.watchdog.tick(sample(7, 0, 7));
  back.watchdog.tick(sample(7, 0, 7));  // quiet again, but the countdown still runs
  EXPECT_EQ(back.watchdog.phase(), HookHealth::reinstalled);
  EXPECT_FALSE(back.watchdog.at_rest());
  Recorder failing;
  failing.watchdog.start(sample(0, 0, 0));
  failing.watchdog.tick(std::unexpected(Error("no idle time")));
  EXPECT_FALSE(failing.watchdog.at_rest());
}

}  // namespace
