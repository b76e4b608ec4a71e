// The real pair: the host's run loop, launch and session drive Python plugins written against the
// SDK, started through the uv stand-in with the SDK folder on PYTHONPATH, through initialize,
// renders, an action, a settings change, a provider subscription, a command call and the
// orderly stop; and a plugin subscribed to every provider kind through the real provider hub,
// its samplers and its forwarding, with a media player on a private session bus and a sound
// server with a null sink as the system it samples.
#include <fstream>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include "core/logging/capture.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/plugins/runtime/run_loop.hpp"
#include "core/plugins/runtime/tests/runtime_support.hpp"
#include "core/providers/forwarding.hpp"
#include "core/providers/hub.hpp"
#include "core/providers/tests/session_peers.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace plivor::plugins::testing;

template <class P>
bool eventually(P pred, int ms = 60000) {
  for (int i = 0; i < ms && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

// What a run published: statuses and UI events, read from the test thread.
class Published {
 public:
  void attach(RunContext& context) { recorded_.attach(context); }
  std::vector<std::string> statuses() const { return recorded_.statuses(); }
  bool has_status(std::string_view s) const {
    auto all = statuses();
    return std::find(all.begin(), all.end(), s) != all.end();
  }
  // The HTML of the newest UI event of that target.
  std::optional<std::string> latest(std::string_view target) const {
    auto all = recorded_.ui();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->target == target) return it->html;
    return std::nullopt;
  }
  // The first UI event of that target whose HTML contains `part`.
  std::optional<UiEvent> ui(std::string_view target, std::string_view part) const {
    for (const auto& e : recorded_.ui())
      if (e.target == target && e.html.find(part) != std::string::npos) return e;
    return std::nullopt;
  }

 private:
  mutable RecordedEvents recorded_;
};

class MemorySettings : public PluginSettingsStore {
 public:
  json plugin_settings(std::string_view id) override {
    std::lock_guard lock(mutex_);
    auto it = stored_.find(std::string(id));
    return it == stored_.end() ? json::object() : it->second;
  }
  std::expected<void, std::string> set_plugin_settings(std::string_view id, json value) override {
    std::lock_guard lock(mutex_);
    stored_[std::string(id)] = std::move(value);
    return {};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, json> stored_;
};

// Sends one sample to each subscriber in the forwarding task's own params.
class OneSampleHub : public ProviderHub {
 public:
  std::function<void()> subscribe(ProviderKind kind, std::uint64_t interval_ms, RpcClient client) override {
    identity = std::string(provider_kind_name(kind)) + ":" + std::to_string(interval_ms);
    auto params = providers::provider_data_params({identity, kind, nlohmann::ordered_json{{"load", 12}}, 1});
    asio::co_spawn(
        executor,
        [](RpcClient c, nlohmann::ordered_json p) -> asio::awaitable<void> {
          co_await c.notify_in_order("provider.data", std::move(p));
        }(std::move(client), std::move(params)),
        asio::detached);
    return [] {};
  }
  asio::awaitable<std::expected<void, std::string>> media_action(MediaRequest) override {
    co_return std::unexpected(std::string("no media here"));
  }
  asio::awaitable<std::expected<void, std::string>> audio_action(AudioAction) override {
    co_return std::unexpected(std::string("no audio here"));
  }
  asio::any_io_executor executor;
  std::string identity;
};

asio::awaitable<std::expected<json, std::string>> call_command(LivePlugin live, std::string name, json arguments) {
  co_return co_await call_plugin_command(live, std::move(name), std::move(arguments));
}

std::vector<json> log_entries(const fs::path& file) {
  std::ifstream in(file);
  std::vector<json> out;
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

class SdkPair : public ::testing::Test {
 protected:
  // A run context for the plugin folder `source`, copied under plugins/<id>.
  RunContext context_for(const fs::path& source, const std::string& id) {
    const fs::path dir = root_.path() / "plugins" / id;
    fs::create_directories(dir.parent_path());
    fs::copy(source, dir, fs::copy_options::recursive);
    auto manifest = load_plugin_folder(dir);
    EXPECT_TRUE(manifest) << (manifest ? "" : manifest.error().text());
    RunContext c;
    c.plugin_dir = dir;
    c.manifest = *manifest;
    c.data_root = root_.path();
    c.options.uv_override = uv_stand_in();
    c.options.python_install_dir = root_.path() / "tools";
    c.options.sdk_path = source_dir() / "resources" / "sdk" / "python";  // as setup finds it in the resources
    c.python = ManagedPythonRuntime::create(root_.path() / "tools", uv_stand_in());
    c.diagnostics = std::make_shared<MalformedInputLog>(root_.path() / "logs", &log_plugin_input_adjusted);
    c.settings = settings_;
    c.providers = hub_;
    c.registry = registry_;
    c.language = [] { return std::string("en"); };
    published_.attach(c);
    return c;
  }

  // Runs the plugin; `drive` gets the control sender and the run's executor on the test thread.
  template <class Drive>
  void run(RunContext context, Drive drive) {
    std::mutex m;
    std::optional<ControlSender> sender;
    asio::any_io_executor executor;
    run_async(
        [&]() -> asio::awaitable<int> {
          auto ex = co_await asio::this_coro::executor;
          auto ends = ControlChannel::make(ex, control_channel_capacity);
          {
            std::lock_guard lock(m);
            sender = ends.senders[0];
            executor = ex;
            hub_->executor = ex;
          }
          ends.senders.clear();
          co_await run_plugin(std::move(context), std::move(ends.receiver));
          co_return 0;
        }(),
        [&](auto&) {
          ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(m);
            return sender.has_value();
          }));
          drive(*sender, executor);
          std::lock_guard lock(m);
          EXPECT_TRUE(sender->try_send(control::Stop{}));
          sender.reset();
        });
  }

  bool orderly_stop() const {
    return capture_.find(std::string(runner_target), "graceful shutdown request failed").empty() &&
           capture_.find(std::string(runner_target), "plugin ignored the shutdown request; terminating its process group")
               .empty();
  }

  TempDir root_;
  ScopedEnv cache_{"UV_CACHE_DIR", (root_.path() / "cache").string()};
  ScopedEnv host_path_{"PYTHONPATH", std::nullopt};
  std::shared_ptr<MemorySettings> settings_ = std::make_shared<MemorySettings>();
  std::shared_ptr<OneSampleHub> hub_ = std::make_shared<OneSampleHub>();
  std::shared_ptr<LivePluginRegistry> registry_ = std::make_shared<LivePluginRegistry>();
  Published published_;
  logging::ScopedCapture capture_;
};

TEST_F(SdkPair, ReferencePluginMeasuresRendersSavesAndStopsInOrder) {
  const fs::path watched = root_.path() / "watched";
  fs::create_directories(watched / "inner");
  std::ofstream(watched / "inner" / "blob", std::ios::binary) << std::string(5000, 'x');
  const std::string folder = watched.string();
  // 1e-6 GB is 1000 bytes: the first measurement already passes the limit.
  settings_->set_plugin_settings("folder-watch", json{{"folder", folder}, {"limitGb", 0.000001}, {"coverLayout", "statSplit"}});
  RunContext context = context_for(source_dir() / "resources" / "plugin-guide" / "template", "folder-watch");

  run(std::move(context), [&](ControlSender& control, const asio::any_io_executor&) {
    ASSERT_TRUE(eventually([&] { return published_.has_status("running"); })) << ::testing::PrintToString(published_.statuses());
    ASSERT_TRUE(eventually([&] { return published_.ui("tile", "5.0 KB").has_value(); }));
    EXPECT_TRUE(published_.ui("tile", "pv-tile-split"));   // the stat split cover
    EXPECT_TRUE(published_.ui("flyout", "data-field=\"limitGb\""));
    EXPECT_TRUE(published_.ui("hover", folder));
    ASSERT_TRUE(eventually([&] { return published_.ui("popup", "passed").has_value(); }));  // no desktop: rendered
    EXPECT_EQ(published_.ui("popup", "passed")->ttl_ms, 15000u);

    auto [ack, acked] = runtime::OneShot<std::monostate>::create();
    json form{{"folder", folder}, {"limitGb", "2"}, {"coverLayout", "basic"}};
    ASSERT_TRUE(control.try_send(control::TileEvent{"folder", "save", form, std::move(ack)}));
    ASSERT_TRUE(eventually([&] { return published_.ui("tile", "data-lucide=\"folder\"").has_value(); }));
    EXPECT_TRUE(acked.try_recv().has_value());
    EXPECT_EQ(settings_->plugin_settings("folder-watch"),
              (json{{"folder", folder}, {"limitGb", 2.0}, {"coverLayout", "basic"}}));

    ASSERT_TRUE(control.try_send(control::SettingsChanged{json{{"folder", folder}, {"limitGb", 5}, {"coverLayout", "progressRing"}}}));
    ASSERT_TRUE(eventually([&] { return published_.ui("tile", "pv-gauge").has_value(); }));
  });

  const auto statuses = published_.statuses();  // a copy: begin and end of one list
  EXPECT_EQ(statuses.back(), "stopped");
  EXPECT_FALSE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& s) { return s.starts_with("failed"); }));
  EXPECT_TRUE(orderly_stop());
  auto cache = json::parse(std::ifstream(root_.path() / "data" / "folder-watch" / "cache.json"));
  EXPECT_EQ(cache["size"], 5000);
  for (const auto& entry : log_entries(root_.path() / "logs" / "plugin-folder-watch.log"))
    EXPECT_NE(entry["level"], "error") << entry.dump();
}

TEST_F(SdkPair, TestPluginServesItsProviderActionSettingsAndCommandAndSurvivesTimerFailures) {
  RunContext context = context_for(source_dir() / "resources" / "sdk" / "tests" / "fixtures" / "probe", "probe");

  run(std::move(context), [&](ControlSender& control, const asio::any_io_executor& executor) {
    ASSERT_TRUE(eventually([&] { return published_.has_status("running"); })) << ::testing::PrintToString(published_.statuses());
    ASSERT_TRUE(eventually([&] { return published_.ui("tile", "cpu {\"load\": 12}").has_value(); }));
    EXPECT_TRUE(published_.ui("tile", "ready hello"));
    EXPECT_EQ(hub_->identity, "cpu:250");

    auto [ack, acked] = runtime::OneShot<std::monostate>::create();
    ASSERT_TRUE(control.try_send(control::TileEvent{"probe", "bump", json(7), std::move(ack)}));
    ASSERT_TRUE(eventually([&] { return published_.ui("flyout", "bumped 7").has_value(); }));
    ASSERT_TRUE(control.try_send(control::SettingsChanged{json{{"x", 1}}}));
    ASSERT_TRUE(eventually([&] { return published_.ui("flyout", "settings {\"x\": 1}").has_value(); }));

    auto live = registry_->lookup("probe");
    ASSERT_TRUE(live);
    ASSERT_EQ(live->commands.size(), 1u);
    EXPECT_EQ(live->commands[0].name, "probe.sum");
    EXPECT_EQ(live->commands[0].output_schema["properties"]["sum"]["type"], "number");
    auto sum = asio::co_spawn(executor, call_command(*live, "probe.sum", json{{"a", 2}, {"b", 3}}), asio::use_future).get();
    ASSERT_TRUE(sum) << sum.error();
    EXPECT_EQ(*sum, (json{{"sum", 5}}));

    // The timer failed twice by now and the plugin still answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto again = asio::co_spawn(executor, call_command(*live, "probe.sum", json{{"a", 1}, {"b", 1}}), asio::use_future).get();
    EXPECT_EQ(again.value_or(json()), (json{{"sum", 2}}));
  });

  EXPECT_EQ(published_.statuses().back(), "stopped");
  EXPECT_TRUE(orderly_stop());
  std::vector<json> errors;
  bool printed = false;
  for (const auto& entry : log_entries(root_.path() / "logs" / "plugin-probe.log")) {
    if (entry["level"] == "error") errors.push_back(entry);
    if (entry["source"] == "stderr" && entry["message"] == "printed from on_ready") printed = true;
    EXPECT_EQ(entry["message"].get<std::string>().find("Traceback"), std::string::npos) << "tracebacks only in fields";
  }
  EXPECT_TRUE(printed);
  ASSERT_EQ(errors.size(), 2u);  // once per failure
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(errors[i]["source"], "log");
    EXPECT_EQ(errors[i]["message"], "every(0.1) handler tick failed: RuntimeError: timer failure " + n);
    EXPECT_NE(errors[i]["fields"]["traceback"].get<std::string>().find("RuntimeError: timer failure " + n),
              std::string::npos);
  }
}

// A plugin whose process ends before it answers initialize, as the guide's template does without
// its last lines: the status and the plugin's log say that it ended by itself, how it ended and
// what it last wrote to its standard error.
TEST_F(SdkPair, APluginThatEndsBeforeItAnswersIsToldHowItEnded) {
  struct Case {
    std::string id;
    std::string ending;  // in place of the template's `app.run()`
    std::string exit;
    std::string said;
  };
  const std::string ended = "plugin ended by itself before it answered initialize ";
  const std::vector<Case> cases{
      {"no-loop", "", "exit code: 0", ended + "(exit code: 0), with nothing on its standard error"},
      {"killed",
       "import os, signal, sys\nfor n in range(5):\n    print('line', n, file=sys.stderr, flush=True)\n"
       "os.kill(os.getpid(), signal.SIGKILL)\n",
       "signal: 9", ended + "(signal: 9); the last lines of its standard error: \"line 2\" | \"line 3\" | \"line 4\""},
      // Its lines are quoted as every text from outside is: no byte of them reaches a reader raw.
      {"controls",
       "import sys\nsys.stderr.write('\\x1b[31mred\\x1b[0m | \\x1b]0;title\\x07\\n')\n"
       "sys.stderr.write('nul\\x00here \"x\"\\n')\nsys.stderr.flush()\nsys.exit(3)\n",
       "exit code: 3",
       ended + "(exit code: 3); the last lines of its standard error: \"\\u{1b}[31mred\\u{1b}[0m | "
               "\\u{1b}]0;title\\u{7}\" | \"nul\\0here \\\"x\\\"\""},
  };
  const fs::path source = root_.path() / "source";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove_all(source);
    fs::copy(source_dir() / "resources" / "plugin-guide" / "template", source, fs::copy_options::recursive);
    for (auto [file, from, to] : {std::tuple{"plugin.py", "if __name__ == \"__main__\":\n    app.run()\n", c.ending},
                                  std::tuple{"plivor.json", "\"id\": \"folder-watch\"", "\"id\": \"" + c.id + "\""}}) {
      std::ifstream in(source / file);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      const auto at = text.find(from);
      ASSERT_NE(at, std::string::npos) << file;
      std::ofstream(source / file, std::ios::trunc) << text.replace(at, std::string_view(from).size(), to);
    }
    RunContext context = context_for(source, c.id);
    const std::string failed = "failed: " + c.said + " \u2014 restarting in 1s (1 of 5 consecutive failures)";
    run(std::move(context), [&](ControlSender&, const asio::any_io_executor&) {
      EXPECT_TRUE(eventually([&] { return published_.has_status(failed); })) << ::testing::PrintToString(published_.statuses());
    });
    const auto statuses = published_.statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "running"), 0);
    std::vector<json> said;
    for (const auto& entry : log_entries(root_.path() / "logs" / ("plugin-" + c.id + ".log")))
      if (entry["source"] == "core") said.push_back(entry);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0]["level"], "error");
    EXPECT_EQ(said[0]["message"], c.said);
    EXPECT_EQ(said[0]["fields"], (json{{"exit", c.exit}}));
  }
}

// The machine as the samplers see it: the real /proc and /sys, the test batteries, a media player
// on a private session bus and a sound server with a null sink. The peers start before the hub
// and stop after it.
class SdkProviderPair : public SdkPair {
 protected:
  static providers::SystemRoots roots() {
    providers::SystemRoots r;
    r.power_supply = source_dir() / "core" / "providers" / "tests" / "fixtures" / "power_supply";
    return r;
  }
  static std::optional<std::string> now(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  // The peers point these at themselves; the later tests of this process get them back.
  ScopedEnv home_{"HOME", now("HOME")};
  ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR", now("XDG_RUNTIME_DIR")};
  ScopedEnv pulse_path_{"PULSE_RUNTIME_PATH", now("PULSE_RUNTIME_PATH")};
  ScopedEnv pulse_server_{"PULSE_SERVER", now("PULSE_SERVER")};
  ScopedEnv bus_address_{"DBUS_SESSION_BUS_ADDRESS", now("DBUS_SESSION_BUS_ADDRESS")};
  // The sound server first: it is kept off every session bus, then the bus becomes this process's.
  providers::testing::PrivateSoundServer sound_;
  providers::testing::PrivateSessionBus bus_;
  providers::testing::TestPlayer player_{"plivorpair", {"--identity", "Pair Player"}};
  runtime::Runtime runtime_{{2, 2}};
  std::shared_ptr<providers::ProviderHub> real_hub_ = providers::ProviderHub::create(runtime_, providers::make_provider_sources(roots()));
};

TEST_F(SdkProviderPair, APluginSubscribedToEveryKindGetsAFirstSampleOfEach) {
  RunContext context = context_for(source_dir() / "resources" / "sdk" / "tests" / "fixtures" / "all-providers", "all-providers");
  context.providers = real_hub_;
  const std::vector<std::string> kinds{"cpu", "memory", "disk", "network", "battery", "media", "audio"};
  // The newest tile: the latest sample of every kind the plugin has seen.
  auto seen = [&] {
    auto html = published_.latest("tile");
    json parsed = html ? json::parse(*html, nullptr, false) : json();
    return parsed.is_object() ? parsed : json::object();
  };
  auto member = [](const json& j, const char* key) { return j.is_object() && j.contains(key) ? j[key] : json(); };

  run(std::move(context), [&](ControlSender&, const asio::any_io_executor&) {
    ASSERT_TRUE(eventually([&] { return published_.has_status("running"); })) << ::testing::PrintToString(published_.statuses());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return seen().size() == kinds.size(); }, 30000)) << seen().dump();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    RecordProperty("first_sample_of_every_kind_ms", static_cast<int>(ms.count()));
    const json first = seen();
    for (const auto& kind : kinds) EXPECT_TRUE(first.contains(kind)) << kind;
    EXPECT_TRUE(member(first["cpu"], "usagePercent").is_number()) << first["cpu"];
    const json total = member(first["memory"], "totalBytes");
    EXPECT_TRUE(total.is_number() && total.get<double>() > 0) << first["memory"];
    EXPECT_TRUE(first["disk"].is_array()) << first["disk"];
    EXPECT_TRUE(member(first["network"], "rxBytesPerSec").is_number()) << first["network"];
    const json batteries = member(first["battery"], "batteries");
    EXPECT_TRUE(batteries.is_array() && !batteries.empty()) << first["battery"];  // the test batteries
    // Media and audio say "nothing yet" until their workers' first readings, then the peers.
    EXPECT_TRUE(eventually([&] { return member(member(seen(), "media"), "currentSessionId") == "plivorpair"; }, 30000))
        << seen()["media"];
    EXPECT_TRUE(eventually([&] {
      return member(member(member(seen(), "audio"), "defaultOutput"), "name") == "Plivor Test Sink";
    }, 30000)) << seen()["audio"];
  });

  EXPECT_EQ(published_.statuses().back(), "stopped");
  EXPECT_TRUE(orderly_stop());
  for (const auto& entry : log_entries(root_.path() / "logs" / "plugin-all-providers.log"))
    EXPECT_NE(entry["level"], "error") << entry.dump();
}

}  // namespace
}  // namespace plivor::plugins
