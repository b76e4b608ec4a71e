/*
 * Checks which events and platform calls follow from a configuration change, and in which order.
 * RecordingPort and the `emit` service write to one shared log, so a test can compare events and
 * window steps as a single sequence, while the payloads are kept apart in `events`. Most tests
 * build a previous and a current configuration, differing in a few fields, and pass them to
 * `handle`, which runs `handle_config_change` to its end. The last test feeds
 * `run_config_listener` from a channel instead. Failures are set on the port, and the tests then
 * check that they are logged and don't stop the later steps.
 */
#include "app/commands/config_listener.hpp"

#include <gtest/gtest.h>

#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/commands/bar_layout_change.hpp"
#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::commands {
namespace {

using config::BarPosition;
using config::LayoutBehavior;
using config::PlivorConfig;
using nlohmann::ordered_json;
using platform::AppBarDock;

// The windows and the platform layer, recorded in one log with the events:
// "event:<name>", "title:<label>:<text>", "monitor", "clear:<edge>", "appbar:none" or
// "appbar:<edge>:<x>,<y>,<w>,<h>", "level:<n>", "fullscreen-cleared".
struct RecordingPort final : ShellPort {
  // A reference to the fixture's log. The fixture declares `log` before `port`, so the log is
  // built first and outlives its own pointer to the port.
  std::vector<std::string>& log;
  bool bar = true;
  bool settings = true;
  std::optional<AppBarDock> stored;
  bool fullscreen = false;
  // True means the bar was moved to another monitor, false that it stayed, and an error that the
  // attempt failed.
  std::expected<bool, std::string> monitor = false;  // what the relocation answers
  std::set<std::string> failing;                     // "clear", "appbar", "level", "title"

  explicit RecordingPort(std::vector<std::string>& l) : log(l) {}

  // Fails the operations named in `failing`. The callers write to the log before they ask, so a
  // step that fails is still seen in the sequence.
  PortResult result(const std::string& op) {
    if (failing.contains(op)) return std::unexpected(op + " failed");
    return {};
  }
  // Reads as: "bar" gives `bar`, "settings" gives `settings`, and another label gives false.
  bool has_window(std::string_view label) override { return label == "bar" ? bar : label == "settings" && settings; }
  boost::asio::awaitable<PortResult> set_window_title(std::string label, std::string title) override {
    log.push_back("title:" + label + ":" + title);
    co_return result("title");
  }
  boost::asio::awaitable<std::expected<bool, std::string>> apply_monitor_preference() override {
    log.push_back("monitor");
    co_return monitor;
  }
  boost::asio::awaitable<PortResult> clear_overlays_before_edge_move(BarPosition edge) override {
    log.push_back(std::string("clear:") + (edge == BarPosition::top ? "top" : "bottom"));
    co_return result("clear");
  }
  PortResult schedule_appbar_update(std::optional<AppBarDock> dock) override {
    // No dock means that the reserved screen edge is released.
    if (!dock) log.push_back("appbar:none");
    else
      log.push_back(std::string("appbar:") + (dock->edge == BarPosition::top ? "top" : "bottom") + ":" +
                    std::to_string(dock->rect.x) + "," + std::to_string(dock->rect.y) + "," + std::to_string(dock->rect.w) +
                    "," + std::to_string(dock->rect.h));
    return result("appbar");
  }
  PortResult schedule_window_level_update(platform::WindowLevel level) override {
    // The number is the value of the enum, so the "level:0" to "level:2" in the tests depend on
    // the order of its members.
    log.push_back("level:" + std::to_string(static_cast<int>(level)));
    return result("level");
  }
  std::expected<std::optional<AppBarDock>, std::string> stored_bar_dock() override { return stored; }
  bool clear_fullscreen_flag() override {
    log.push_back("fullscreen-cleared");
    // Gives the old flag and resets it, so a later `fullscreen_flag()` in the same change answers
    // false.
    return std::exchange(fullscreen, false);
  }
  bool fullscreen_flag() override { return fullscreen; }
};

struct ConfigListener : ::testing::Test {
  files::TempDir home{"plivor-listener"};
  std::vector<std::string> log;
  std::vector<std::pair<std::string, ordered_json>> events;
  std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>(log);
  ConfigListenerServices services;
  std::uint64_t handled = 0;
  boost::asio::io_context io;

  ConfigListener() {
    services.data_dir = home.path();
    // Writes the name to the shared log, for the order, and the name with its payload to `events`,
    // for the content. It never fails.
    services.emit = [this](std::string_view event, const ordered_json& payload) -> PortResult {
      log.push_back("event:" + std::string(event));
      events.emplace_back(std::string(event), payload);
      return {};
    };
    services.port = port;
    // The title comes from the catalog it is given, with an English word when the key is missing,
    // so a retitle shows which catalog was used.
    services.settings_title = [](const i18n::LocaleCatalog& catalog) {
      return (catalog.contains("settings.title") ? catalog.at("settings.title") : std::string("Settings")) + " \u2013 plivor";
    };
    // Adds up what the listener reports, so that the lag test can compare the total with the
    // number of changes sent.
    services.handled = [this](std::uint64_t n) { handled += n; };
  }
  // Runs one change to its end: `io.run()` returns only when no work is left, so the log is
  // complete and `change` stays alive for the whole coroutine. An io_context that has run out of
  // work stays stopped, hence the `restart()` before each run.
  void handle(const PlivorConfig& previous, const PlivorConfig& current) {
    const config::ConfigChange change{previous, current};
    boost::asio::co_spawn(io, handle_config_change(change, services), boost::asio::detached);
    io.restart();
    io.run();
  }
  const ordered_json& payload(std::string_view event) {
    // Gives the first event of that name, so a test that handles a second change must clear
    // `events` before it looks at the new payload.
    for (const auto& [name, p] : events)
      if (name == event) return p;
    // A missing event gives a string and not null, because null is a real payload:
    // "shortcuts-changed" sends it.
    static const ordered_json none = "no such event";
    return none;
  }
};

TEST_F(ConfigListener, AThemeActivationSendsThemeThenLayoutThenAppearance) {
  PlivorConfig was;
  // The token exists only before the change, so clearing it below is what makes the appearance
  // differ.
  was.appearance.tokens = {{"--pv-accent", "#123456"}};
  PlivorConfig now = was;
  now.theme = "paper";
  now.appearance.tokens.clear();
  now.layout.margin = 4;  // a setting the theme applies
  handle(was, now);
  // One change touching three sections gives one event for each, in this fixed order.
  EXPECT_EQ(log, (std::vector<std::string>{"event:theme-changed", "event:layout-changed", "event:appearance-changed"}));
  const auto& theme = payload("theme-changed");
  // The payload keeps the order of its keys, and this pins the first one.
  EXPECT_EQ(theme.begin().key(), "theme");
  EXPECT_EQ(theme["themeName"], "paper");
  EXPECT_TRUE(theme["theme"].is_object());
  EXPECT_FALSE(theme["theme"].empty());
  EXPECT_EQ(payload("layout-changed")["layout"]["margin"], 4);
  EXPECT_TRUE(payload("appearance-changed")["appearance"]["tokens"].empty());
}

TEST_F(ConfigListener, ALanguageChangeSendsTheCatalogAndRetitlesTheSettingsWindow) {
  PlivorConfig was;
  PlivorConfig now = was;
  now.language = "de";
  handle(was, now);
  const std::string german = i18n::bundled_locale_de().at("settings.title");
  EXPECT_EQ(log, (std::vector<std::string>{"event:locale-changed", "title:settings:" + german + " \u2013 plivor"}));
  const auto& locale = payload("locale-changed");
  EXPECT_EQ(locale.begin().key(), "language");
  EXPECT_EQ(locale["language"], "de");
  EXPECT_EQ(locale["locale"]["settings.title"], german);
  // A code with no catalog sends the English one; a failed retitle is logged and nothing else.
  logging::ScopedCapture capture;
  log.clear();
  // Without this, `payload` would find the German event of the first change again.
  events.clear();
  port->failing = {"title"};
  now.language = "xx";
  handle(was, now);
  // The code is sent on as configured, although the texts beside it are the English ones.
  EXPECT_EQ(payload("locale-changed")["language"], "xx");
  EXPECT_EQ(payload("locale-changed")["locale"]["settings.title"], i18n::bundled_locale_en().at("settings.title"));
  EXPECT_EQ(capture.find(config_target, "failed to retitle the settings window").size(), 1u);
}

TEST_F(ConfigListener, AnEdgeChangeClearsAndReleasesBeforeLayoutChanged) {
  PlivorConfig was;
  PlivorConfig now = was;
  // The bar starts at the bottom, so this is a move to the other edge.
  now.layout.position = BarPosition::top;
  handle(was, now);
  // The overlays are cleared and the old reservation is released before the windows hear of the
  // new layout.
  EXPECT_EQ(log, (std::vector<std::string>{"clear:top", "appbar:none", "event:layout-changed"}));
  // A failed clear is logged and the release still runs; without a bar there is no release.
  logging::ScopedCapture capture;
  log.clear();
  // Both steps fail now, yet the sequence is the same as before; each failure leaves one log
  // record.
  port->failing = {"clear", "appbar"};
  handle(was, now);
  EXPECT_EQ(log, (std::vector<std::string>{"clear:top", "appbar:none", "event:layout-changed"}));
  EXPECT_EQ(capture.find(config_target, "failed to clear bar overlays before moving edge").size(), 1u);
  EXPECT_EQ(capture.find(config_target, "failed to release the old bar-edge reservation").size(), 1u);
  log.clear();
  port->bar = false;
  handle(was, now);
  EXPECT_EQ(log, (std::vector<std::string>{"clear:top", "event:layout-changed"}));
}

TEST_F(ConfigListener, AMonitorChangeThatRelocatesSkipsTheEdgeSteps) {
  PlivorConfig was;
  PlivorConfig now = was;
  now.layout.monitor = config::MonitorPreference{"x11:b", "B"};
  now.layout.position = BarPosition::top;
  // The port answers that the bar was moved. The edge changes as well, but neither "clear:top" nor
  // "appbar:none" may follow.
  port->monitor = true;
  handle(was, now);
  EXPECT_EQ(log, (std::vector<std::string>{"monitor", "event:layout-changed"}));
  // A failed relocation is an error, and the edge steps run.
  logging::ScopedCapture capture;
  log.clear();
  port->monitor = std::unexpected(std::string("no monitor"));
  handle(was, now);
  // A failed move counts like no move: the bar is still on its monitor, so the old edge has to be
  // cleared and released there.
  EXPECT_EQ(log, (std::vector<std::string>{"monitor", "clear:top", "appbar:none", "event:layout-changed"}));
  const auto failed = capture.find(config_target, "failed to apply monitor preference; keeping the current monitor");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, logging::Level::error);
}

TEST_F(ConfigListener, ABehaviorChangeReservesTheStoredDockOnlyAtTheCurrentEdge) {
  PlivorConfig was;
  was.layout.behavior = LayoutBehavior::floating;
  PlivorConfig now = was;
  now.layout.behavior = LayoutBehavior::reserve;  // at the bottom
  port->fullscreen = true;
  // The stored dock is at the top while the configuration says bottom. Reserving it would take
  // space at the wrong edge, so the log shows a release instead.
  port->stored = AppBarDock{BarPosition::top, {0, 0, 400, 32}};
  handle(was, now);
  // The flag is cleared before the level is chosen: the fullscreen row does not apply (1, not 0).
  EXPECT_EQ(log, (std::vector<std::string>{"event:layout-changed", "fullscreen-cleared", "appbar:none", "level:1"}));
  log.clear();
  // Now the edges agree, and the stored rectangle is reserved as it is.
  port->stored = AppBarDock{BarPosition::bottom, {0, 8, 400, 32}};
  handle(was, now);
  EXPECT_EQ(log, (std::vector<std::string>{"event:layout-changed", "fullscreen-cleared", "appbar:bottom:0,8,400,32", "level:1"}));
  // To float: released whatever was stored, and the level follows zOrder.
  log.clear();
  // Turns the change round, from reserving to floating. The matching dock is still stored, which
  // shows that floating releases it all the same.
  std::swap(was, now);
  now.z_order = config::ZOrder::bottom;
  // Set on both sides so that zOrder is no change of its own: no "z-order-changed" is expected,
  // yet the level is computed from it.
  was.z_order = config::ZOrder::bottom;
  handle(was, now);
  EXPECT_EQ(log, (std::vector<std::string>{"event:layout-changed", "fullscreen-cleared", "appbar:none", "level:0"}));
}

TEST_F(ConfigListener, TheLevelIsComputedFromTheLiveConfigurationAfterEveryEvent) {
  PlivorConfig was;
  PlivorConfig now = was;
  now.z_order = config::ZOrder::bottom;
  now.popups.enabled = false;
  handle(was, now);
  // Two sections changed, but the level is set once, after both events.
  EXPECT_EQ(log, (std::vector<std::string>{"event:z-order-changed", "event:popups-changed", "level:0"}));
  EXPECT_EQ(payload("z-order-changed").dump(), R"({"zOrder":"bottom"})");
  // A later change made live meanwhile wins over the change's own copy.
  log.clear();
  PlivorConfig live = now;
  live.layout.behavior = LayoutBehavior::autohide;
  // The same change is handled again, but the live configuration now hides the bar automatically.
  // The level becomes 2, where the change's own copy gave 0.
  services.current_config = [live] { return live; };
  logging::ScopedCapture capture;
  port->failing = {"level"};
  handle(was, now);
  EXPECT_EQ(log.back(), "level:2");
  EXPECT_EQ(capture.find(config_target, "failed to apply native window-level change").size(), 1u);
}

TEST_F(ConfigListener, EachSectionSendsItsEventInOrderAndUnwatchedOnesNothing) {
  PlivorConfig was;
  PlivorConfig now = was;
  now.mcp.port = 9000;
  now.rendering = config::RenderingMode::software;
  now.theme_export_dir = "/tmp/x";
  now.plugins["a"] = nlohmann::json::object();
  handle(was, now);
  // These four sections do differ, but no event and no platform call belongs to them.
  EXPECT_TRUE(log.empty());

  now = was;
  now.shortcuts.icon_size = 32;
  now.effects.hover_peek.delay_ms = 500;
  now.audio.volume = 40;
  now.settings_window.x = 5;
  // Not in alphabetical order on purpose: the payload below must keep the order and not sort it.
  now.plugins_hidden = {"b", "a"};
  now.plugins_deactivated = {"c"};
  now.plugin_order = {"a"};
  std::vector<config::ShortcutEntry> fetched;
  // Logs its own entry, which places the icon fetch right after "shortcuts-changed" and before the
  // next section.
  services.fetch_website_icons = [&](const std::vector<config::ShortcutEntry>& pinned) {
    log.push_back("icons");
    fetched = pinned;
  };
  handle(was, now);
  // Seven changed sections give seven events; the fetch of the icons makes eight entries.
  EXPECT_EQ(log, (std::vector<std::string>{"event:shortcuts-changed", "icons", "event:effects-changed",
                                           "event:audio-settings-changed", "event:settings-window-changed",
                                           "event:plugins-hidden-changed", "event:plugins-deactivated-changed",
                                           "event:plugin-order-changed"}));
  EXPECT_TRUE(payload("shortcuts-changed").is_null());
  EXPECT_EQ(payload("audio-settings-changed").dump(),
            R"({"volume":40,"muted":false,"notificationSounds":true,"plugins":{}})");
  // The whole section is sent, not just the changed field: `x` is the 5 set above, and `y`, which
  // has no value, goes out as null.
  EXPECT_EQ(payload("settings-window-changed").dump(), R"({"settingsWindow":{"width":960,"height":680,"x":5,"y":null}})");
  EXPECT_EQ(payload("plugins-hidden-changed").dump(), R"({"disabled":["b","a"]})");
  EXPECT_EQ(payload("plugins-deactivated-changed").dump(), R"({"deactivated":["c"]})");
  EXPECT_EQ(payload("plugin-order-changed").dump(), R"({"order":["a"]})");
  EXPECT_EQ(payload("effects-changed")["effects"]["hoverPeek"]["delayMs"], 500);
  // The same ids in another order are a change; an equal list is none.
  log.clear();
  PlivorConfig reordered = now;
  reordered.plugins_hidden = {"a", "b"};
  handle(now, reordered);
  EXPECT_EQ(log, std::vector<std::string>{"event:plugins-hidden-changed"});
  log.clear();
  // Both sides are the same object, so no section differs and nothing is sent.
  handle(reordered, reordered);
  EXPECT_TRUE(log.empty());
}

TEST_F(ConfigListener, AListenerHeldBackLogsOneLagAndGoesOn) {
  // All changes are sent before the listener starts, so the receiver is sure to fall behind and
  // the number it loses is the same in each run.
  config::ConfigChannel channel(config::config_channel_capacity);
  auto rx = channel.subscribe();
  PlivorConfig was;
  for (std::uint32_t i = 0; i < 20; ++i) {
    PlivorConfig now = was;
    now.layout.margin = i + 1;
    // Each change starts from the one before, so just the margin differs and each handled change
    // gives exactly one event.
    channel.send({was, now});
    was = now;
  }
  // Closed before the listener runs: it handles what is left and then ends, which lets `io.run()`
  // return.
  channel.close();
  logging::ScopedCapture capture;
  boost::asio::co_spawn(io, run_config_listener(std::move(rx), services), boost::asio::detached);
  io.run();
  const auto lagged = capture.find(config_target, "config event listener lagged");
  ASSERT_EQ(lagged.size(), 1u);
  EXPECT_EQ(lagged[0].level, logging::Level::warn);
  ASSERT_NE(lagged[0].field("skipped"), nullptr);
  // Of the 20 changes the channel keeps the newest 16, so 20 - 16 = 4 are skipped.
  EXPECT_EQ(*lagged[0].field("skipped"), 4);
  // The 16 kept, handled in order against their own previous configurations.
  ASSERT_EQ(events.size(), 16u);
  // The margins sent were 1 to 20. With the first four lost, the first one handled is 5.
  EXPECT_EQ(events.front().second["layout"]["margin"], 5);
  EXPECT_EQ(events.back().second["layout"]["margin"], 20);
  // Skipped changes count as handled too: 16 + 4 = 20. Someone waiting for the total would
  // otherwise never see it reached.
  EXPECT_EQ(handled, 20u);
}

}  // namespace
}  // namespace plivor::app::commands
