#include "core/plugins/runtime/host_session.hpp"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "core/plugins/runtime/run_loop.hpp"
#include "core/logging/capture.hpp"
#include "core/plugins/runtime/tests/run_support.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace plivor::plugins::testing;

std::vector<nlohmann::json> recorded(const fs::path& file) {
  std::ifstream in(file);
  std::vector<nlohmann::json> out;
  for (std::string l; std::getline(in, l);) out.push_back(nlohmann::json::parse(l));
  return out;
}

TEST(SleepUnlessStopped, OnlyAStopOrAClosedChannelEndsItEarly) {
  runtime::ManualClock clock;
  struct Case {
    int sends;  // 0: nothing, 1: tile event + settings change, 2: + stop, 3: close
    bool expected;
  };
  for (const Case c : {Case{1, true}, Case{2, false}, Case{3, false}}) {
    ControlSlot slot;
    std::optional<runtime::OneShot<std::monostate>::Receiver> ack;
    bool full = run_async(
        [&]() -> asio::awaitable<bool> {
          auto ends = ControlChannel::make(co_await asio::this_coro::executor, control_channel_capacity);
          slot.put(std::move(ends.senders[0]));
          ends.senders.clear();
          co_return co_await sleep_unless_stopped(clock, std::chrono::seconds(8), ends.receiver);
        }(),
        [&](auto& future) {
          ControlSlot::Lease lease{slot};
          ASSERT_TRUE(slot.wait(1));
          wait_until([&] { return clock.sleepers() == 1; });
          auto [tx, rx] = runtime::OneShot<std::monostate>::create();
          ack.emplace(std::move(rx));
          ControlSender& sender = slot.at(0);
          EXPECT_TRUE(sender.try_send(control::TileEvent{"main", "click", std::nullopt, std::move(tx)}));
          EXPECT_TRUE(sender.try_send(control::SettingsChanged{nlohmann::json::object()}));
          if (c.sends == 2) {
            EXPECT_TRUE(sender.try_send(control::Stop{}));
          }
          if (c.sends == 3) slot.release();
          if (c.sends == 1) {
            // The dropped tile event closes its ack unanswered and the deadline stays.
            wait_until([&] { return ack->try_recv().error() == runtime::OneShotError::SenderDropped; });
            clock.advance(std::chrono::seconds(7));
            EXPECT_EQ(clock.sleepers(), 1u);
            clock.advance(std::chrono::seconds(1));
            // The lease drops the sender on the way out, which would close the channel; the
            // sleep's end must be seen first.
            future.wait();
          }
        });
    EXPECT_EQ(full, c.expected) << c.sends;
    EXPECT_EQ(ack->try_recv().error(), runtime::OneShotError::SenderDropped);
  }
}

// Work raced against a stop-aware deadline. The channel gives a Stop out once, so a Stop that
// the wait took just as the work ended must still win.
TEST(RaceUnlessStopped, AStopTakenAsTheWorkEndsStillWins) {
  enum class Work { ends, hangs, sends_stop_then_ends };
  enum class Drive { nothing, advance, stop };
  struct Case {
    Work work;
    Drive drive;
    RaceEnd expected;
  };
  for (const Case c : {Case{Work::ends, Drive::nothing, RaceEnd::work}, Case{Work::hangs, Drive::advance, RaceEnd::deadline},
                       Case{Work::hangs, Drive::stop, RaceEnd::stopped},
                       Case{Work::sends_stop_then_ends, Drive::nothing, RaceEnd::stopped}}) {
    runtime::ManualClock clock;
    ControlSlot slot;
    RaceEnd end = run_async(
        [&]() -> asio::awaitable<RaceEnd> {
          // One place only: the work's second send waits until the race has taken its Stop.
          auto ends = ControlChannel::make(co_await asio::this_coro::executor, 1);
          ControlSender tx = ends.senders[0];
          slot.put(std::move(ends.senders[0]));
          ends.senders.clear();
          auto work = [&]() -> asio::awaitable<void> {
            if (c.work == Work::hangs) co_await clock.sleep_until(clock.now() + std::chrono::hours(1));
            if (c.work == Work::sends_stop_then_ends) {
              co_await tx.send(control::Stop{});
              PluginControl changed = control::SettingsChanged{nlohmann::json::object()};  // named: see g++ 12 and co_await
              co_await tx.send(std::move(changed));
            }
          };
          RaceEnd result = co_await race_unless_stopped(clock, std::chrono::seconds(60), ends.receiver, work());
          tx.reset();
          co_return result;
        }(),
        [&](auto& future) {
          ControlSlot::Lease lease{slot};
          ASSERT_TRUE(slot.wait(1));
          if (c.drive == Drive::nothing) return future.wait();
          ASSERT_TRUE(wait_until([&] { return clock.sleepers() == 2; }));
          if (c.drive == Drive::advance) clock.advance(std::chrono::seconds(60));
          if (c.drive == Drive::stop) {
            EXPECT_TRUE(slot.at(0).try_send(control::Stop{}));
          }
          future.wait();
        });
    EXPECT_EQ(end, c.expected) << static_cast<int>(c.work) << " " << static_cast<int>(c.drive);
  }
}

TEST(HostSession, InitializeEventsSettingsPingsAndShutdownReachThePlugin) {
  TempDir root;
  const fs::path dir = root.path() / "plugins" / "talker";
  fs::create_directories(dir);
  fs::copy_file(fixture("plugin.py"), dir / "plugin.py");
  ScopedEnv record("PLIVOR_TEST_RECORD", (root.path() / "record.jsonl").string());
  ScopedEnv mode("PLIVOR_TEST_MODE", std::nullopt);
  runtime::ManualClock clock;
  RunContext context;
  context.plugin_dir = dir;
  context.manifest.id = "talker";
  context.manifest.runtime = PluginRuntime::exec;
  context.manifest.command = {"python3", "plugin.py"};
  context.data_root = root.path();
  context.clock = &clock;
  context.language = [] { return std::string("de"); };
  context.load_locale = [](const fs::path&, std::string_view) {
    return std::map<std::string, std::string>{{"settings.title", "Einstellungen"}};
  };
  RecordedEvents published;
  published.attach(context);
  auto running = [&] {
    auto all = published.statuses();
    return std::find(all.begin(), all.end(), "running") != all.end();
  };

  ControlSlot slot;
  std::optional<runtime::OneShot<std::monostate>::Receiver> ack;
  run_async(
      [&]() -> asio::awaitable<int> {
        auto ends = ControlChannel::make(co_await asio::this_coro::executor, control_channel_capacity);
        slot.put(std::move(ends.senders[0]));
        ends.senders.clear();
        co_await run_plugin(context, std::move(ends.receiver));
        co_return 0;
      }(),
      [&](auto&) {
        ControlSlot::Lease lease{slot};
        ASSERT_TRUE(slot.wait(1));
        ASSERT_TRUE(wait_until(running));
        auto [tx, rx] = runtime::OneShot<std::monostate>::create();
        ack.emplace(std::move(rx));
        ControlSender& sender = slot.at(0);
        EXPECT_TRUE(sender.try_send(control::TileEvent{"main", "click", nlohmann::json(3), std::move(tx)}));
        EXPECT_TRUE(sender.try_send(control::SettingsChanged{nlohmann::json{{"city", "Bern"}}}));
        EXPECT_TRUE(wait_until([&] { return recorded(root.path() / "record.jsonl").size() == 3; }));
        clock.advance(std::chrono::seconds(60));  // two ping ticks are due: both fire
        EXPECT_TRUE(wait_until([&] { return recorded(root.path() / "record.jsonl").size() == 5; }));
        EXPECT_TRUE(sender.try_send(control::Stop{}));
      });
  EXPECT_TRUE(ack->try_recv().has_value()) << "the event was queued, so its ack was completed";
  auto messages = recorded(root.path() / "record.jsonl");
  std::vector<std::string> methods;
  for (const auto& msg : messages) methods.push_back(msg["method"]);
  EXPECT_EQ(methods, (std::vector<std::string>{"initialize", "event", "settings.changed", "ping", "ping", "shutdown"}));
  const auto& init = messages[0]["params"];
  EXPECT_EQ(init["protocolVersion"], 1);
  EXPECT_EQ(init["pluginId"], "talker");
  EXPECT_EQ(init["dataDir"], (root.path() / "data" / "talker").string());
  EXPECT_EQ(init["pluginDir"], dir.string());
  EXPECT_EQ(init["settings"], nlohmann::json::object());
  EXPECT_EQ(init["language"], "de");
  EXPECT_EQ(init["locale"], (nlohmann::json{{"settings.title", "Einstellungen"}}));
  EXPECT_EQ(init["providers"], (nlohmann::json{"cpu", "memory", "disk", "network", "battery", "media", "audio"}));
  EXPECT_EQ(init["capabilities"], nlohmann::json{"commands"});
  EXPECT_EQ(messages[1]["params"], (nlohmann::json{{"tileId", "main"}, {"action", "click"}, {"value", 3}}));
  EXPECT_FALSE(messages[1].contains("id"));
  EXPECT_EQ(messages[2]["params"], (nlohmann::json{{"settings", {{"city", "Bern"}}}}));
  EXPECT_EQ(messages[3]["params"], nlohmann::json::object());
}

// Advances the manual clock a second at a time whenever something sleeps on it, until `done`.
template <class F>
bool drive_clock_until(runtime::ManualClock& clock, F done) {
  for (int i = 0; i < 30000 && !done(); ++i) {
    if (clock.sleepers() > 0) clock.advance(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class Session : public RealPlugin {
 protected:
  RunContext exec_plugin(const std::string& id, const char* mode) {
    mode_.reset();
    mode_.emplace("PLIVOR_TEST_MODE", mode);
    std::filesystem::remove(record());
    statuses_.clear();
    RunContext c = make_context(id, PluginRuntime::exec);
    c.clock = &clock_;
    statuses_.attach(c);
    return c;
  }
  fs::path record() const { return root_.path() / "record.jsonl"; }
  bool recorded_method(const std::string& method) const {
    for (const auto& m : recorded(record()))
      if (m.value("method", "") == method) return true;
    return false;
  }
  runtime::ManualClock clock_;
  StatusLog statuses_;
  std::optional<ScopedEnv> mode_;
  ScopedEnv record_{"PLIVOR_TEST_RECORD", (root_.path() / "record.jsonl").string()};
};

// Every timeout of a session runs on the run's clock: the manual clock decides, and the texts
// carry the timeout that was given.
TEST_F(Session, InitializePingAndShutdownTimeOutOnTheRunsClock) {
  const std::string outcome = " outcome unknown, query state before retrying";
  {
    RunContext context = exec_plugin("mute", "silent");
    run_with_control(context, {}, [&](ControlSender& control, auto&) {
      ASSERT_TRUE(wait_until([&] { return recorded_method("initialize"); }));
      EXPECT_TRUE(drive_clock_until(clock_, [&] { return statuses_.count("failed") == 1; }));
      EXPECT_TRUE(control.try_send(control::Stop{}));
    });
    auto entries = statuses_.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], "failed: initialize failed: plugin did not respond within 60s;" + outcome +
                              " \u2014 restarting in 1s (1 of 5 consecutive failures)");
    EXPECT_EQ(entries[2], "stopped");
  }
  {
    RunContext context = exec_plugin("deaf", "no-pong");
    run_with_control(context, {}, [&](ControlSender& control, auto&) {
      ASSERT_TRUE(statuses_.wait_for([&] { return statuses_.count("running") == 1; }));
      EXPECT_TRUE(drive_clock_until(clock_, [&] { return statuses_.count("failed") == 1; }));
      EXPECT_TRUE(control.try_send(control::Stop{}));
    });
    EXPECT_EQ(statuses_.count("failed: ping failed: plugin did not respond within 10s;" + outcome), 1u);
  }
  {
    RunContext context = exec_plugin("stubborn", "ignore-shutdown");
    logging::ScopedCapture capture;
    run_with_control(context, {}, [&](ControlSender& control, auto& future) {
      ASSERT_TRUE(statuses_.wait_for([&] { return statuses_.count("running") == 1; }));
      EXPECT_TRUE(control.try_send(control::Stop{}));
      EXPECT_TRUE(wait_until([&] { return recorded_method("shutdown"); }));
      EXPECT_TRUE(drive_clock_until(clock_, [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    });
    auto failed = capture.find(std::string(runner_target), "graceful shutdown request failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(*failed[0].field("error"), "plugin did not respond within 3s;" + outcome);
    EXPECT_EQ(capture.find(std::string(runner_target), "plugin ignored the shutdown request; terminating its process group").size(), 1u);
    EXPECT_EQ(statuses_.entries().back(), "stopped");
    EXPECT_EQ(processes_of("stubborn"), 0);
  }
}

// A Stop ends the wait for initialize at once: the clock never moves here, so nothing but the
// Stop can end it, and `stopped` is the last status.
TEST_F(Session, AStopDuringInitializeEndsTheRunAtOnce) {
  RunContext context = exec_plugin("mute", "silent");
  run_with_control(context, {}, [&](ControlSender& control, auto&) {
    ASSERT_TRUE(wait_until([&] { return recorded_method("initialize"); }));
    EXPECT_TRUE(control.try_send(control::Stop{}));
  });
  EXPECT_EQ(statuses_.entries(), (std::vector<std::string>{"starting", "stopped"}));
  EXPECT_EQ(processes_of("mute"), 0);
}

// Likewise during a slow preparation step: uv is ended and nothing else is published.
TEST_F(Session, AStopDuringPreparationEndsTheRunAtOnce) {
  ScopedEnv slow("PLIVOR_UV_SLEEP", "sync=120");
  RunContext context = make_context("slow", PluginRuntime::python);
  fs::copy_file(fixture("inline.py"), context.plugin_dir / "inline.py");
  context.manifest.entry = "inline.py";
  context.clock = &clock_;
  statuses_.attach(context);
  run_with_control(context, {}, [&](ControlSender& control, auto&) {
    ASSERT_TRUE(wait_until([&] {
      std::ifstream in(root_.path() / "uv.log");
      std::string all((std::istreambuf_iterator<char>(in)), {});
      return all.find("sync --inexact --script inline.py") != std::string::npos;
    }));
    EXPECT_TRUE(control.try_send(control::Stop{}));
  });
  EXPECT_EQ(statuses_.entries(), (std::vector<std::string>{"starting", "stopped"}));
  EXPECT_EQ(processes_of("slow"), 0) << "the uv step was ended";
}

// The main process's exit ends the run even while a child it left holds stdout; the clock does
// not move, so no ping is what notices it.
TEST_F(Session, TheMainProcessExitEndsTheRun) {
  RunContext context = exec_plugin("orphan", "orphan-stdout");
  run_with_control(context, {}, [&](ControlSender& control, auto&) {
    EXPECT_TRUE(statuses_.wait_for([&] { return statuses_.count("failed") == 1; }));
    EXPECT_TRUE(control.try_send(control::Stop{}));
  });
  auto entries = statuses_.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1], "running");
  EXPECT_TRUE(entries[2].starts_with("failed: plugin closed stdout (process exit or crash) \u2014 ")) << entries[2];
  EXPECT_EQ(processes_of("orphan"), 0);
}

// A child that calls setsid() and a double-forked grandchild end with their plugin.
TEST_F(Session, NothingThePluginStartedOutlivesItsStop) {
  const fs::path pids_file = root_.path() / "pids";
  ScopedEnv pids_env("PLIVOR_TEST_PIDS", pids_file.string());
  RunContext context = exec_plugin("escapist", "escape");
  std::vector<int> pids;
  run_with_control(context, {}, [&](ControlSender& control, auto&) {
    ASSERT_TRUE(statuses_.wait_for([&] { return statuses_.count("running") == 1; }));
    std::ifstream in(pids_file);
    for (int pid; in >> pid;) pids.push_back(pid);
    EXPECT_TRUE(control.try_send(control::Stop{}));
  });
  ASSERT_EQ(pids.size(), 3u);
  for (int pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
  EXPECT_EQ(statuses_.entries().back(), "stopped");
}

// A plugin that sends 3000 requests and never reads again: the stop does not wait on the answers
// it will not read, nor for an exit after a shutdown request that never reached it. A plugin
// that reads while it bursts gets every answer. Both on the real clock; the times are hang
// guards (the unread stop takes the request's 3 s).
TEST_F(Session, BurstsOfRequestsReadOrNotNeverHoldTheStop) {
  const fs::path answered = root_.path() / "answered";
  ScopedEnv answered_env("PLIVOR_TEST_ANSWERED", answered.string());
  const fs::path full = root_.path() / "full";
  ScopedEnv full_env("PLIVOR_TEST_FULL", full.string());
  for (const char* mode : {"deaf-burst", "read-burst"}) {
    SCOPED_TRACE(mode);
    const bool reads = std::string_view(mode) == "read-burst";
    RunContext context = exec_plugin(reads ? "reader" : "deaf", mode);
    context.clock = &runtime::system_clock();
    logging::ScopedCapture capture;
    std::chrono::steady_clock::duration stop_took{};
    run_with_control(context, {}, [&](ControlSender& control, auto& future) {
      ASSERT_TRUE(statuses_.wait_for([&] { return statuses_.count("running") == 1; }));
      if (reads) {
        ASSERT_TRUE(statuses_.wait_for([&] { return fs::exists(answered); }, 60000)) << "not every request was answered";
        std::ifstream in(answered);
        int n = 0;
        in >> n;
        EXPECT_EQ(n, 3000);
      } else {
        ASSERT_TRUE(statuses_.wait_for([&] { return fs::exists(full); }, 60000)) << "the plugin's input never filled";
      }
      const auto stopped_at = std::chrono::steady_clock::now();
      EXPECT_TRUE(control.try_send(control::Stop{}));
      EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      stop_took = std::chrono::steady_clock::now() - stopped_at;
    });
    EXPECT_LT(stop_took, std::chrono::seconds(4));
    EXPECT_EQ(statuses_.entries().back(), "stopped");
    EXPECT_EQ(capture.find(std::string(runner_target), "plugin did not read the shutdown request").size(), reads ? 0u : 1u);
    EXPECT_EQ(processes_of(reads ? "reader" : "deaf"), 0);
  }
}

// A plugin that never reads again and ignores SIGTERM, its input pipe not full: the shutdown
// request's wait is the only one before the kill, as when the program exits. On the real clock;
// the time is a hang guard.
TEST_F(Session, ADeafPluginIsKilledOnceTheShutdownRequestsWaitEnds) {
  RunContext context = exec_plugin("deaf", "deaf");
  context.clock = &runtime::system_clock();
  logging::ScopedCapture capture;
  std::chrono::steady_clock::duration stop_took{};
  run_with_control(context, {}, [&](ControlSender& control, auto& future) {
    ASSERT_TRUE(statuses_.wait_for([&] { return statuses_.count("running") == 1; }));
    const auto stopped_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(control.try_send(control::Stop{}));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    stop_took = std::chrono::steady_clock::now() - stopped_at;
  });
  EXPECT_LT(stop_took, std::chrono::seconds(4));
  EXPECT_EQ(capture.find(std::string(runner_target), "plugin ignored the shutdown request; terminating its process group").size(), 1u);
  EXPECT_EQ(statuses_.entries().back(), "stopped");
  EXPECT_EQ(processes_of("deaf"), 0);
}

// A child in a session of its own kills or stops the plugin's reaper: the child does not outlive
// it, a killed reaper's plugin comes back, and the stop ends with nothing of the plugin left.
TEST_F(Session, AReaperKilledOrStoppedByItsPluginsChildTakesEverythingAlong) {
  for (const char* mode : {"kill-reaper", "stop-reaper"}) {
    SCOPED_TRACE(mode);
    const bool killed = std::string_view(mode) == "kill-reaper";
    const fs::path pids_file = root_.path() / (std::string(mode) + ".pids");
    ScopedEnv pids_env("PLIVOR_TEST_PIDS", pids_file.string());
    RunContext context = exec_plugin(mode, mode);
    context.clock = &runtime::system_clock();
    int child = 0, reaper = 0;
    run_with_control(context, {}, [&](ControlSender& control, auto& future) {
      ASSERT_TRUE(statuses_.wait_for([&] { return fs::exists(pids_file); }, 60000));
      std::ifstream in(pids_file);
      in >> child >> reaper;
      ASSERT_GT(child, 1);
      ASSERT_GT(reaper, 1);
      if (killed) {
        EXPECT_TRUE(wait_until_gone({child})) << "the child outlived the reaper it killed";
        EXPECT_TRUE(statuses_.wait_for([&] { return statuses_.count("running") == 2; }, 60000));
      } else {
        EXPECT_TRUE(statuses_.wait_for([&] { return proc_stat_field(reaper, 0) == "T"; }));
      }
      EXPECT_TRUE(control.try_send(control::Stop{}));
      EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    });
    EXPECT_EQ(statuses_.entries().back(), "stopped");
    // The stop ends when the killed reaper's socket closes, which the kernel does part way
    // through its exit, and the rest of its tree was killed in the same breath: what is asked
    // is that none of them runs on, not that each was already gone at that instant.
    EXPECT_TRUE(wait_until_gone({child, reaper})) << "child " << child << ", reaper " << reaper;
    EXPECT_TRUE(wait_until([&] { return processes_of(mode) == 0; })) << processes_of(mode) << " of the plugin's left";
  }
}

// Settings that changed from 1 to 1.0 while initialize ran are a change for the plugin.
TEST_F(Session, SettingsChangedDuringInitializeAreComparedStrictly) {
  struct Store : PluginSettingsStore {
    int reads = 0;
    nlohmann::json plugin_settings(std::string_view) override {
      return ++reads == 1 ? nlohmann::json{{"n", 1}} : nlohmann::json{{"n", 1.0}};
    }
    std::expected<void, std::string> set_plugin_settings(std::string_view, nlohmann::json) override { return {}; }
  };
  RunContext context = exec_plugin("tuned", "");
  context.settings = std::make_shared<Store>();
  run_with_control(context, {}, [&](ControlSender& control, auto&) {
    ASSERT_TRUE(wait_until([&] { return recorded_method("settings.changed"); }));
    EXPECT_TRUE(control.try_send(control::Stop{}));
  });
  std::ifstream in(record());
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find(R"("params":{"settings":{"n":1.0}})"), std::string::npos) << all;
}

}  // namespace
}  // namespace plivor::plugins
