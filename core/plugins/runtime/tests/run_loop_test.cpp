/*
 * Tests run_plugin from start to stop by the statuses it publishes and the lines it logs. Two
 * tests pass their own launch function and a manual clock, so that backoff and giving up are
 * checked without real delays. The RealPlugin tests start the fixture plugin as a process, some
 * with PLIVOR_TEST_MODE choosing its behaviour, and the last shares one Python runtime among three
 * plugins. The run goes on inside run_async while a driver on the test thread watches it and sends
 * Stop or moves the clock.
 */
#include "core/plugins/runtime/run_loop.hpp"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "core/logging/capture.hpp"
#include "core/plugins/runtime/tests/run_support.hpp"
#include "core/runtime/task.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace plivor::plugins::testing;

TEST(RunLoop, BackoffTextsThenGivingUp) {
  TempDir root;
  runtime::ManualClock clock;
  RunContext context;
  context.manifest.id = "crashy";
  context.manifest.runtime = PluginRuntime::exec;
  context.data_root = root.path();
  context.clock = &clock;
  StatusLog statuses;
  // Attach comes before run_with_control, which takes the context by value: a publisher set
  // afterwards would not reach the run.
  statuses.attach(context);
  std::atomic<int> launches{0};
  // Each attempt lasts as long as the table says, then fails.
  const std::vector<std::chrono::milliseconds> lengths = {
      std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0),
      std::chrono::milliseconds(299'900), std::chrono::milliseconds(300'000), std::chrono::milliseconds(0)};
  LaunchFunction launch = [&](const RunContext&, ControlReceiver&, PluginLogWriter&) -> asio::awaitable<std::optional<std::string>> {
    const int n = launches++;
    // Moving the manual clock makes the attempt appear to last that long. The table has six
    // entries, so the test has to stop the run before a seventh launch.
    clock.advance(lengths[static_cast<std::size_t>(n)]);
    co_return std::string("plugin closed stdout (process exit or crash)");
  };
  logging::ScopedCapture capture;
  run_with_control(context, launch, [&](ControlSender& control, auto&) {
    for (int failed = 1; failed <= 6; ++failed) {
      ASSERT_TRUE(statuses.wait_for([&] { return statuses.count("failed") >= static_cast<std::size_t>(failed); }));
      // The failed status can be seen before the backoff sleep begins; moving the clock too early
      // would leave the run waiting.
      wait_until([&] { return clock.sleepers() > 0; });
      if (failed == 6) break;
      // 8 s is the longest delay this test reaches, so a single step ends each backoff.
      clock.advance(std::chrono::seconds(8));
    }
    // Stop during the last backoff: the rest of the delay is not waited.
    EXPECT_TRUE(control.try_send(control::Stop{}));
  });
  const std::string r = "plugin closed stdout (process exit or crash)";
  // The delay doubles with each consecutive failure: 1, 2, 4 and 8 s. The fifth attempt lasts 300
  // s, so its failure counts as the first again and the delay is back to 1 s.
  const std::vector<std::string> expected = {
      "starting", "failed: " + r + " \u2014 restarting in 1s (1 of 5 consecutive failures)",
      "starting", "failed: " + r + " \u2014 restarting in 2s (2 of 5 consecutive failures)",
      "starting", "failed: " + r + " \u2014 restarting in 4s (3 of 5 consecutive failures)",
      "starting", "failed: " + r + " \u2014 restarting in 8s (4 of 5 consecutive failures)",  // 299.9 s still counts
      "starting", "failed: " + r + " \u2014 restarting in 1s (1 of 5 consecutive failures)",  // 300 s starts over
      "starting", "failed: " + r + " \u2014 restarting in 2s (2 of 5 consecutive failures)",
      "stopped"};
  EXPECT_EQ(statuses.entries(), expected);
  // One Added event covers the whole run, not one per attempt.
  EXPECT_EQ(statuses.added(), 1);
  EXPECT_EQ(capture.find(std::string(runner_target), "plugin stopped").size(), 0u);
  // The line is logged once per failure, even for the sixth, whose delay was cut short by Stop.
  EXPECT_EQ(capture.find(std::string(runner_target), "restarting plugin after backoff").size(), 6u);
}

TEST(RunLoop, GivesUpAtTheFifthFailure) {
  TempDir root;
  runtime::ManualClock clock;
  RunContext context;
  context.manifest.id = "crashy";
  context.manifest.runtime = PluginRuntime::exec;
  context.data_root = root.path();
  context.clock = &clock;
  StatusLog statuses;
  statuses.attach(context);
  std::atomic<int> launches{0};
  LaunchFunction launch = [&](const RunContext&, ControlReceiver&, PluginLogWriter&) -> asio::awaitable<std::optional<std::string>> {
    ++launches;
    co_return std::string("initialize failed: the plugin closed the connection");
  };
  run_with_control(context, launch, [&](ControlSender&, auto& future) {
    // Nothing sends Stop here: the loop steps over the delays of 1, 2, 4 and 8 s until the run
    // ends by itself. The attempts take no clock time, so the five failures count as consecutive.
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (clock.sleepers() > 0) clock.advance(std::chrono::seconds(8));
    }
  });
  EXPECT_EQ(launches.load(), 5);
  EXPECT_EQ(statuses.entries().back(),
            "failed: initialize failed: the plugin closed the connection \u2014 5 consecutive failures, giving up until "
            "the plugin folder changes");
}

TEST_F(RealPlugin, RunsUntilStoppedAndLeavesNoProcessBehind) {
  ScopedEnv mode("PLIVOR_TEST_MODE", "child");
  RunContext context = make_context("tidy", PluginRuntime::exec);
  StatusLog statuses;
  statuses.attach(context);
  logging::ScopedCapture capture;
  run_with_control(context, {}, [&](ControlSender& control, auto&) {
    ASSERT_TRUE(statuses.wait_for([&] { return statuses.count("running") == 1; }));
    // The child may appear a little after the plugin reports running, so the count is polled
    // before it is checked.
    wait_until([&] { return processes_of("tidy") == 2; });
    EXPECT_EQ(processes_of("tidy"), 2);  // the plugin and the child it started
    EXPECT_TRUE(control.try_send(control::Stop{}));
  });
  EXPECT_EQ(statuses.entries(), (std::vector<std::string>{"starting", "running", "stopped"}));
  EXPECT_EQ(processes_of("tidy"), 0);
  EXPECT_EQ(capture.find(std::string(runner_target), "plugin stopped").size(), 1u);
  EXPECT_EQ(capture.find(std::string(runner_target), "plugin ignored the shutdown request; terminating its process group").size(), 0u);
  EXPECT_TRUE(fs::is_directory(root_.path() / "data" / "tidy"));
}

TEST_F(RealPlugin, IgnoredShutdownIsFollowedByTheKill) {
  ScopedEnv mode("PLIVOR_TEST_MODE", "ignore-shutdown");
  RunContext context = make_context("stubborn", PluginRuntime::exec);
  StatusLog statuses;
  statuses.attach(context);
  logging::ScopedCapture capture;
  run_with_control(context, {}, [&](ControlSender& control, auto&) {
    ASSERT_TRUE(statuses.wait_for([&] { return statuses.count("running") == 1; }));
    EXPECT_TRUE(control.try_send(control::Stop{}));
  });
  // A killed plugin ends with the same statuses as one that leaves in time; the log lines checked
  // below tell them apart.
  EXPECT_EQ(statuses.entries(), (std::vector<std::string>{"starting", "running", "stopped"}));
  auto failed = capture.find(std::string(runner_target), "graceful shutdown request failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(*failed[0].field("plugin"), "stubborn");
  EXPECT_EQ(capture.find(std::string(runner_target), "plugin ignored the shutdown request; terminating its process group").size(), 1u);
  EXPECT_EQ(processes_of("stubborn"), 0);
}

TEST_F(RealPlugin, ACrashNamesItsExceptionAndBacksOff) {
  ScopedEnv mode("PLIVOR_TEST_MODE", "crash");
  RunContext context = make_context("crashy", PluginRuntime::exec);
  runtime::ManualClock clock;
  // Nobody advances this clock, so the backoff does not end by itself and Stop finds the run after
  // exactly one failure.
  context.clock = &clock;
  StatusLog statuses;
  statuses.attach(context);
  run_with_control(context, {}, [&](ControlSender& control, auto&) {
    ASSERT_TRUE(statuses.wait_for([&] { return statuses.count("failed") == 1; }));
    EXPECT_TRUE(control.try_send(control::Stop{}));
  });
  auto entries = statuses.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[1].starts_with("failed: ValueError: plugin crashed on purpose \u2014 ")) << entries[1];
  EXPECT_TRUE(entries[1].ends_with(" \u2014 restarting in 1s (1 of 5 consecutive failures)")) << entries[1];
  EXPECT_EQ(entries[2], "stopped");
  auto log = root_.path() / "logs" / "plugin-crashy.log";
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The stderr line that names the exception in the status is also kept in the plugin's log file,
  // as JSON with level warn.
  EXPECT_NE(text.find(R"("level":"warn","source":"stderr","message":"ValueError: plugin crashed on purpose")"), std::string::npos);
}

TEST_F(RealPlugin, ThreePythonPluginsShareOneInstall) {
  auto python = ManagedPythonRuntime::create(root_.path() / "tools", uv_stand_in());
  ASSERT_EQ(python->current_status(), RuntimeStatus::absent());
  std::vector<RunContext> contexts;
  StatusLog statuses;
  for (std::string id : {"one", "two", "three"}) {
    contexts.push_back(make_context(id, PluginRuntime::python));
    // The same runtime object goes to all three, which lets them share its one install attempt.
    contexts.back().python = python;
    statuses.attach(contexts.back());
  }
  ControlSlot slot;
  run_async(
      [&]() -> asio::awaitable<int> {
        auto ex = co_await asio::this_coro::executor;
        std::vector<runtime::TaskHandle<void>> runs;
        for (auto& c : contexts) {
          auto ends = ControlChannel::make(ex, control_channel_capacity);
          slot.put(std::move(ends.senders[0]));
          runs.push_back(runtime::spawn(ex, run_plugin(c, std::move(ends.receiver))));
        }
        // Joining starts only after all three are spawned. Joining inside the loop above would
        // hold back the next sender, and the driver's wait for three would fail.
        for (auto& r : runs) co_await r.join();
        co_return 0;
      }(),
      [&](auto&) {
        ControlSlot::Lease lease{slot};
        ASSERT_TRUE(slot.wait(3));
        ASSERT_TRUE(statuses.wait_for([&] { return statuses.count("running") == 3; }, 60000));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(slot.at(i).try_send(control::Stop{}));
      });
  // The log may hold other uv calls too, so only exact install lines are counted.
  std::ifstream in(root_.path() / "uv.log");
  std::vector<std::string> installs;
  for (std::string l; std::getline(in, l);)
    if (l == "python install 3.14") installs.push_back(l);
  EXPECT_EQ(installs.size(), 1u);
  // Three such statuses show that each plugin began waiting before the runtime was ready.
  EXPECT_EQ(statuses.count("starting: waiting for the Python runtime: downloading"), 3u);
  EXPECT_EQ(statuses.count("running"), 3u);
  EXPECT_EQ(statuses.count("stopped"), 3u);
  EXPECT_EQ(python->current_status(), RuntimeStatus::ready());
}

}  // namespace
}  // namespace plivor::plugins
