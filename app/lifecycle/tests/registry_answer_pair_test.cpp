// A bar page that loads after a plugin was given up: the real supervisor gives up a real Python
// plugin with a syntax error (a manual clock runs its backoff at once) before any window exists,
// then the front end as the build embeds it loads in the real host, its get_plugins answered by
// the program's own registry answer. It hears no status event, and still shows the tile failed
// with the plugin's reason as its tooltip.
#include "app/host/tests/shell_stub/shell_stub.hpp"
#include "app/host/tests/support/host_test_support.hpp"
#include "app/lifecycle/app_state_setup.hpp"
#include "core/plugins/supervisor/tests/supervisor_support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace plivor::app::host;
using namespace plivor::app::host::testing;
using nlohmann::json;
namespace plugins = plivor::plugins;
namespace runtime = plivor::runtime;

class RegistryAnswerPairTest : public HostTest {
 protected:
  void TearDown() override {
    // The supervisor stops while the clock its plugins wait on still exists.
    if (started_.supervisor) runtime_.spawn(started_.supervisor->shutdown(started_.tasks)).wait();
    started_ = {};
    HostTest::TearDown();
  }

  std::optional<plugins::PluginSnapshot> known(const std::string& id) const {
    for (auto& plugin : started_.supervisor->known_plugins())
      if (plugin.id == id) return plugin;
    return std::nullopt;
  }

  runtime::Runtime runtime_{{.threads = 2, .blocking_threads = 2, .session_loop = true}};
  runtime::ManualClock clock_;
  plugins::StartedPlugins started_;
};

TEST_F(RegistryAnswerPairTest, ABarThatLoadsAfterAPluginWasGivenUpShowsItsTileFailed) {
  dispatcher_.add("get_plugins", [this](const json&, const CommandCall&) -> CommandResult {
    return json::parse(plivor::app::lifecycle::plugin_registry_answer(*started_.supervisor).dump());
  });
  add_shell_stub(dispatcher_, [this](const std::string& w, const std::string& c, const json& a) { calls_.push_back({w, c, a}); },
                 [this](const std::string& w, const json& a) { logs_.push_back({w, a.value("message", ""), a.value("fields", json())}); });
  start(plivor::app::context::shell_assets());

  const auto data = home_ / ".plivor";
  plugins::testing::write_text(data / "plugins/broken/plivor.json", plugins::testing::manifest_text("broken"));
  plugins::testing::write_text(data / "plugins/broken/plugin.py", "import json\ndef main(:\n    pass\n");
  plugins::SupervisorServices services;
  services.clock = &clock_;
  auto started = plugins::start_config_and_supervisor(runtime_.executor(), runtime_.token(), data, {}, std::move(services));
  ASSERT_TRUE(started) << started.error().message();
  started_ = std::move(*started);

  // Time moves on only between launches, so each launch ends by its own failure.
  const auto given_up = [&] {
    const auto broken = known("broken");
    return broken && broken->status == plugins::PluginStatus::failed && broken->error &&
           broken->error->find("giving up") != std::string::npos;
  };
  for (int i = 0; i < 30000 && !given_up(); ++i) {
    const auto broken = known("broken");
    if (broken && broken->status == plugins::PluginStatus::failed && clock_.sleepers() > 0)
      clock_.advance(std::chrono::seconds(8));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(given_up()) << (known("broken") && known("broken")->error ? *known("broken")->error : "no status");
  const std::string reason = *known("broken")->error;

  ASSERT_TRUE(host_->create_window(window("bar", "index.html", 1200, 48)));
  host_->show("bar");
  const auto failed_tip = [&] {
    return evaluate("bar", "(document.querySelector('[data-plugin-status=\"failed\"]') || {}).dataset?.pvTooltip ?? ''");
  };
  ASSERT_TRUE(run_until([&] { return !failed_tip().empty(); })) << describe();
  EXPECT_EQ(failed_tip(), reason);
  EXPECT_EQ(evaluate("bar", "String(document.querySelectorAll('[data-bar-tile]').length)"), "1");
}

}  // namespace
