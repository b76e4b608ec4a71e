#include "core/plugins/supervisor/plugin_actions.hpp"

#include <gtest/gtest.h>

#include "core/plugins/supervisor/status.hpp"
#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

namespace fs = std::filesystem;
using Kind = PluginActionError::Kind;

class ActionTest : public SupervisorTest {
 protected:
  std::expected<void, PluginActionError> act(const std::string& id, const std::string& tile) {
    return run(supervisor().send_action(id, tile, "click", nlohmann::json(1)));
  }
  // Flattens success to "ok", so one string comparison covers both outcomes.
  std::string failure(const std::expected<void, PluginActionError>& result) {
    return result ? std::string("ok") : result.error().message();
  }
};

TEST_F(ActionTest, ActionsAreRefusedWithTheirMessages) {
  add_plugin("clock", "clock", {"time", "date"});
  add_plugin("gone", "gone");
  add_plugin("sleepy", "sleepy");
  stand_in_.set("gone", Behaviour::end);
  write_config({{"pluginsDeactivated", {"sleepy"}}});
  start();
  ASSERT_TRUE(status_is("clock", PluginStatus::running));
  ASSERT_TRUE(status_is("gone", PluginStatus::stopped));
  ASSERT_TRUE(status_is("sleepy", PluginStatus::deactivated));

  // The refusals differ by cause: an unknown id and a deactivated plugin both read as not
  // registered, while a plugin that has ended reads as not running. "Time" against the declared
  // "time" shows that tile ids are matched by exact case.
  const struct {
    std::string id, tile, expected;
  } cases[] = {
      {"clock", "time", "ok"},
      {"nobody", "time", "no plugin with id \"nobody\" is registered"},
      {"sleepy", "main", "no plugin with id \"sleepy\" is registered"},
      {"clock", "alarm", "plugin \"clock\" has no tile \"alarm\"; declared tiles: time, date"},
      {"clock", "Time", "plugin \"clock\" has no tile \"Time\"; declared tiles: time, date"},
      {"gone", "main", "plugin \"gone\" is not running"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(act(c.id, c.tile)), c.expected) << c.id << " " << c.tile;
  // Of the six calls only the first may reach a plugin; the two with a wrong tile are refused
  // before "clock" sees them.
  EXPECT_EQ(stand_in_.actions("clock"), (std::vector<std::string>{"time click"}));

  // These messages are built directly, because none of the calls above produces them.
  EXPECT_EQ(PluginActionError::of(Kind::Deactivated, "x").message(),
            "plugin \"x\" is deactivated: remove it from \"pluginsDeactivated\" in config.json to run it again");
  EXPECT_EQ(PluginActionError::of(Kind::Busy, "x").message(), "plugin \"x\" is busy and did not accept the action; try again");
  EXPECT_EQ(PluginActionError::failed("no such command").message(), "no such command");
  // With no declared tiles the list after the colon is simply empty.
  PluginActionError none = PluginActionError::of(Kind::UnknownTile, "x");
  none.tile = "t";
  EXPECT_EQ(none.message(), "plugin \"x\" has no tile \"t\"; declared tiles: ");
}

TEST_F(ActionTest, AFullChannelIsBusyAtOnceAndAMissingAcknowledgementAfterThreeSeconds) {
  add_plugin("deaf", "deaf");
  add_plugin("mute", "mute");
  stand_in_.set("deaf", Behaviour::deaf);
  stand_in_.set("mute", Behaviour::silent_ack);
  runtime::ManualClock clock;
  start(&clock);
  ASSERT_TRUE(status_is("deaf", PluginStatus::running));
  ASSERT_TRUE(status_is("mute", PluginStatus::running));
  {
    // Fills the queue to its capacity behind the supervisor's back. The block ends before the next
    // action is sent, so the registry mutex is free again when the supervisor looks the plugin up.
    std::lock_guard lock(state().registry_mutex);
    auto& control = state().registry.at("deaf").control;
    for (std::size_t i = 0; i < control_channel_capacity; ++i) ASSERT_TRUE(control.try_send(control::SettingsChanged{}));
  }
  // The manual clock has not moved here, so the refusal cannot come from the acknowledgement
  // timeout.
  EXPECT_EQ(failure(act("deaf", "main")), "plugin \"deaf\" is busy and did not accept the action; try again");

  const std::size_t asleep = clock.sleepers();  // the deaf one's endless sleep
  auto pending = runtime_.spawn(supervisor().send_action("mute", "main", "click", std::nullopt));
  // Waits for the extra sleeper as well as the delivery: time moved before the acknowledgement
  // timer exists would not count towards it. Then 2999 ms + 1 ms lands exactly on the 3 s limit.
  ASSERT_TRUE(eventually([&] { return stand_in_.actions("mute").size() == 1 && clock.sleepers() == asleep + 1; }));
  clock.advance(std::chrono::milliseconds(2999));
  EXPECT_FALSE(pending.is_finished());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(failure(pending.wait()), "plugin \"mute\" is busy and did not accept the action; try again");

  // The deaf one ignores its stop: shutdown aborts it after 10 s.
  auto stopping = runtime_.spawn(supervisor().shutdown(started_.tasks));
  ASSERT_TRUE(status_is("mute", PluginStatus::stopped));
  // The entry leaves the registry before its task has ended, so its absence alone does not prove
  // the stop deadline is running; the one extra sleeper does. 9999 ms + 1 ms then reaches the 10
  // s.
  ASSERT_TRUE(eventually([&] { return !registered("deaf") && clock.sleepers() == asleep + 1; }));
  clock.advance(std::chrono::milliseconds(9999));
  EXPECT_FALSE(stopping.is_finished());
  clock.advance(std::chrono::milliseconds(1));
  stopping.wait();
  // The clock is local to this test, so the supervisor using it is let go before the clock is
  // destroyed.
  started_ = {};
  // One line for two plugins: "mute" stopped when asked, only "deaf" had to be aborted.
  EXPECT_EQ(capture_.find("plivor_core::plugins::supervisor", "plugin lifecycle task did not stop in time; aborting it").size(), 1u);
}

TEST_F(ActionTest, RestartStopsTheInstanceAndStartsTheFolderAgain) {
  add_plugin("clock", "clock");
  add_plugin("repaired", "repaired");
  add_plugin("sleepy", "sleepy");
  fs::create_directories(plugins_dir() / "hollow" / "plivor.json");  // a folder named like the manifest
  write_config({{"pluginsDeactivated", {"sleepy"}}});
  // Broken JSON keeps this plugin from being registered at start-up; the second `add_plugin` below
  // puts a valid manifest in place.
  write_text(plugins_dir() / "repaired" / "plivor.json", "{");
  start();
  ASSERT_TRUE(status_is("clock", PluginStatus::running));
  add_plugin("repaired", "repaired");

  auto restart = [&](const std::string& id) {
    auto r = run(supervisor().restart(id));
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(restart("clock"), "ok");
  EXPECT_EQ(capture_.find("plivor_core::plugins::supervisor", "restart requested; stopping current instance").size(), 1u);
  EXPECT_EQ(restart("repaired"), "ok");  // no entry, but a manifest on disk
  // Still one line, from "clock": nothing was running for "repaired", so there was no instance to
  // stop.
  EXPECT_EQ(capture_.find("plivor_core::plugins::supervisor", "restart requested; stopping current instance").size(), 1u);
  EXPECT_EQ(restart("sleepy"), "plugin \"sleepy\" is deactivated: remove it from \"pluginsDeactivated\" in config.json to run it again");
  EXPECT_EQ(restart("hollow"), "no plugin with id \"hollow\" is registered");
  EXPECT_EQ(restart("nothing"), "no plugin with id \"nothing\" is registered");
  EXPECT_EQ(restart("../clock"), "no plugin with id \"../clock\" is registered");
  ASSERT_TRUE(status_is("repaired", PluginStatus::running));

  // Two restarts issued together run one after the other.
  auto first = runtime_.spawn(supervisor().restart("clock"));
  // Both take the plugin's lifecycle guard, so the later one waits for the earlier instead of
  // overlapping it.
  auto second = runtime_.spawn(supervisor().restart("clock"));
  EXPECT_TRUE(first.wait());
  EXPECT_TRUE(second.wait());
  // One launch from the start-up scan, one from the first restart and two from this pair.
  EXPECT_EQ(stand_in_.launches("clock"), 4);
  // Three full rounds of four events and a last one without "stopped" make 15 lines. A restart
  // publishes no removal between instances.
  const std::vector<std::string> four_instances{"added", "starting", "running", "stopped", "added",
                                                "starting", "running", "stopped", "added", "starting",
                                                "running", "stopped", "added", "starting", "running"};
  // The recorded events lag behind: until the fourth instance shows, the third one's "running"
  // still looks current.
  ASSERT_TRUE(eventually([&] { return lines("clock").size() >= four_instances.size(); })) << lines("clock").size();
  ASSERT_TRUE(status_is("clock", PluginStatus::running));
  EXPECT_EQ(lines("clock"), four_instances);

  // A watch opened by the hook starts with the new instance: the old one's "stopped" is gone
  // by then, so its last status never stands for the new start's.
  std::optional<StatusWaiter> waiter;
  int hooked = 0;
  auto open_waiter = [&] {
    ++hooked;
    waiter.emplace(supervisor().events(), "clock");
  };
  ASSERT_TRUE(run(supervisor().restart("clock", open_waiter)));
  // A refused restart never runs the hook, so the count stays at 1 and the open waiter is not
  // replaced.
  EXPECT_FALSE(run(supervisor().restart("sleepy", open_waiter)));
  EXPECT_EQ(hooked, 1);
  ASSERT_TRUE(waiter);
  ASSERT_TRUE(eventually([&] { return stand_in_.launches("clock") == 5; }));
  auto first_event = run(waiter->receiver().recv());
  ASSERT_TRUE(first_event);
  EXPECT_TRUE(std::holds_alternative<plugin_event::Added>(*first_event));
  EXPECT_EQ(run(await_plugin_status(std::move(*waiter), std::chrono::seconds(5), PluginStatus::starting)),
            (StatusOutcome{PluginStatus::running, std::nullopt, true}));

  // Keeps the supervisor object alive past the fixture's stop, so a call after shutdown can be
  // made at all. The plugin was known until then, yet the restart is refused.
  auto kept = shared();
  stop();
  auto after = run(kept->restart("clock"));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "plugin \"clock\" is not running");
}

}  // namespace
}  // namespace plivor::plugins::testing
