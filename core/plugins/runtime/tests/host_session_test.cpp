#include "core/plugins/runtime/host_session.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "core/plugins/runtime/run_loop.hpp"
#include "core/plugins/runtime/tests/runtime_support.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace plivor::plugins::testing;

template <class F>
bool wait_until(F pred) {
  for (int i = 0; i < 20000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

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
    std::mutex m;
    std::optional<ControlSender> sender;
    std::optional<runtime::OneShot<std::monostate>::Receiver> ack;
    bool full = run_async(
        [&]() -> asio::awaitable<bool> {
          auto ends = ControlChannel::make(co_await asio::this_coro::executor, control_channel_capacity);
          {
            std::lock_guard lock(m);
            sender = ends.senders[0];
          }
          ends.senders.clear();
          co_return co_await sleep_unless_stopped(clock, std::chrono::seconds(8), ends.receiver);
        }(),
        [&](auto&) {
          wait_until([&] { return clock.sleepers() == 1; });
          std::lock_guard lock(m);
          auto [tx, rx] = runtime::OneShot<std::monostate>::create();
          ack.emplace(std::move(rx));
          EXPECT_TRUE(sender->try_send(control::TileEvent{"main", "click", std::nullopt, std::move(tx)}));
          EXPECT_TRUE(sender->try_send(control::SettingsChanged{nlohmann::json::object()}));
          if (c.sends == 2) {
            EXPECT_TRUE(sender->try_send(control::Stop{}));
          }
          if (c.sends == 3) sender.reset();
          if (c.sends == 1) {
            // The dropped tile event closes its ack unanswered and the deadline stays.
            wait_until([&] { return ack->try_recv().error() == runtime::OneShotError::SenderDropped; });
            clock.advance(std::chrono::seconds(7));
            EXPECT_EQ(clock.sleepers(), 1u);
            clock.advance(std::chrono::seconds(1));
          }
          sender.reset();
        });
    EXPECT_EQ(full, c.expected) << c.sends;
    EXPECT_EQ(ack->try_recv().error(), runtime::OneShotError::SenderDropped);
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
  std::atomic<bool> running{false};
  context.events.status = [&](std::string_view, PluginStatus s, std::optional<std::string>) {
    if (s == PluginStatus::running) running = true;
  };

  std::mutex m;
  std::optional<ControlSender> sender;
  std::optional<runtime::OneShot<std::monostate>::Receiver> ack;
  run_async(
      [&]() -> asio::awaitable<int> {
        auto ends = ControlChannel::make(co_await asio::this_coro::executor, control_channel_capacity);
        {
          std::lock_guard lock(m);
          sender = ends.senders[0];
        }
        ends.senders.clear();
        co_await run_plugin(context, std::move(ends.receiver));
        co_return 0;
      }(),
      [&](auto&) {
        ASSERT_TRUE(wait_until([&] { return running.load(); }));
        std::lock_guard lock(m);
        auto [tx, rx] = runtime::OneShot<std::monostate>::create();
        ack.emplace(std::move(rx));
        EXPECT_TRUE(sender->try_send(control::TileEvent{"main", "click", nlohmann::json(3), std::move(tx)}));
        EXPECT_TRUE(sender->try_send(control::SettingsChanged{nlohmann::json{{"city", "Bern"}}}));
        EXPECT_TRUE(wait_until([&] { return recorded(root.path() / "record.jsonl").size() == 3; }));
        clock.advance(std::chrono::seconds(60));  // two ping ticks are due: both fire
        EXPECT_TRUE(wait_until([&] { return recorded(root.path() / "record.jsonl").size() == 5; }));
        EXPECT_TRUE(sender->try_send(control::Stop{}));
        sender.reset();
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

}  // namespace
}  // namespace plivor::plugins
