// The overlay's and the notifications window's commands through the dispatcher over the fake
// framework: stale and superseded measures, the placement events as parsed JSON with their key
// order, pinning and the three closers, and the notice racing readiness.
#include "app/surfaces/overlay.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "core/logging/capture.hpp"
#include "app/commands/tests/call_now.hpp"

namespace plivor::app::surfaces {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Sends commands the way the pages do: through the dispatcher, with the label of the calling
// window, and with the manager found through the state registry. Tests put flyouts, menus and
// tooltips directly into the SurfaceState, so they control the generation that each measure is
// compared with.
struct OverlayCommands : ::testing::Test {
  testing::FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  host::StateRegistry state;
  std::shared_ptr<SurfaceManager> manager;
  commands::Dispatcher dispatcher{{}};
  // Read once, when SetUp creates the manager; a later change has no effect on it.
  diagnostics::Mode probe = diagnostics::Mode::none;

  // The manager is made here and not in a constructor because SetUp runs after the derived
  // fixture's constructor, which may have changed the probe mode.
  void SetUp() override {
    manager = std::make_shared<SurfaceManager>("t", std::nullopt, fw, [this] { return config; },
                                               SurfaceHooks{.probe_mode = probe});
    state.manage(manager);
    bind_surface_commands(dispatcher);
    fw.monitors = {testing::monitor("m", {0, 0, 1920, 1040}, 1.5, true)};
    ASSERT_TRUE(initialize_monitor_selection(*manager));
    // The notifications window is not built here; tests that need it add it themselves.
    for (std::string label : {"bar", "overlay"}) {
      WindowSpec spec;
      spec.label = label;
      ASSERT_TRUE(fw.build_window(spec));
    }
    fw.operations.clear();
  }

  commands::CommandResult call(std::string window, std::string command, json args = json::object()) {
    return commands::testing::call_now(dispatcher, state, window, std::move(command), std::move(args));
  }

  // Writes an open flyout into the state without going through a command. The generation goes to
  // both the counter and the flyout, since measures, pins and closes are matched against it.
  // Dropping the old placement makes the next measure count as a first one.
  void open_flyout(std::uint64_t generation, Rect trigger, FlyoutMode mode = FlyoutMode::peek) {
    ASSERT_TRUE(manager->with_state([&](SurfaceState& s) {
      s.overlay_generation = generation;
      s.flyout = SurfaceState::Flyout{{"plugin:clock:main", generation, mode, false}, trigger, {}, {}};
      s.flyout_placement.reset();
    }));
  }

  // Collects from the whole life of the fixture, so expected counts in a test add up.
  std::vector<testing::Emitted> sent(std::string_view name) {
    std::vector<testing::Emitted> out;
    for (const auto& e : fw.emitted)
      if (e.event == name) out.push_back(e);
    return out;
  }
};

// Belongs to generation 4, in CSS pixels. A test whose flyout has another generation must change
// its copy, or the measure is ignored as stale.
const json flyout_measure = {{"generation", 4}, {"width", 300}, {"height", 200}, {"inset", 8}, {"gap", 6},
                             {"pointerReserve", 10}};

TEST_F(OverlayCommands, AFlyoutMeasureIsPlacedOnceAndStaleOnesChangeNothing) {
  logging::ScopedCapture capture;
  // No flyout is open yet. A measure that comes too late is a normal race with the page, so it is
  // answered with success and only logged.
  EXPECT_TRUE(call("overlay", "measure_flyout", {{"measure", flyout_measure}}));
  EXPECT_EQ(capture.find("plivor::surfaces::overlay", "ignored stale overlay measurement").size(), 1u);
  // The trigger is in physical pixels and starts at 1040, right where the work area ends, so the
  // flyout has to open upwards.
  open_flyout(4, {100, 1040, 40, 40});
  EXPECT_EQ(*call("overlay", "measure_flyout", {{"measure", flyout_measure}}), ordered_json());
  auto placements = sent("overlay-placement");
  ASSERT_EQ(placements.size(), 1u);
  // Keys in order; the flyout alone is the overlay's frame, so it sits at 0, 0.
  EXPECT_EQ(placements[0].payload.dump(), R"({"generation":4,"direction":"up","pointerX":72.0,"x":0.0,"y":0.0,"maxHeight":693.0})");
  // At scale 1.5 the flyout is 450 x 300. Centred on the trigger at 120 it would start at -105, so
  // it is held at the inset, 8 x 1.5 = 12. Its bottom, 740 + 300 = 1040, meets the trigger's top.
  // The pointer is at (120 - 12) / 1.5 = 72 CSS pixels.
  EXPECT_EQ(fw.windows["overlay"].position, (Point{12, 740}));
  EXPECT_EQ(fw.windows["overlay"].width, 450u);
  EXPECT_TRUE(fw.windows["overlay"].visible);
  EXPECT_TRUE(fw.focused.empty()) << "a peek flyout leaves the focus";

  // The same measure again succeeds but sends no second placement, which spares the page a
  // needless round.
  EXPECT_TRUE(call("overlay", "measure_flyout", {{"measure", flyout_measure}}));
  EXPECT_EQ(capture.find("plivor::surfaces::overlay", "overlay layout unchanged; skipping re-presentation").size(), 1u);
  EXPECT_EQ(sent("overlay-placement").size(), 1u);

  json bad = flyout_measure;
  // One above the limit. The gap is out of range as well, but the size is checked first and gives
  // the message.
  bad["width"] = 16385;
  bad["gap"] = 513;
  EXPECT_EQ(call("overlay", "measure_flyout", {{"measure", bad}}).error(), "overlay size must be between 1 and 16384 CSS pixels");
  // An unknown key is refused while the arguments are parsed. The width is still too large here,
  // but the range check is not reached.
  bad["extra"] = 1;
  EXPECT_TRUE(call("overlay", "measure_flyout", {{"measure", bad}}).error().starts_with("invalid args `measure` for command `measure_flyout`"));
  // The values are taken in the order of the object's keys. The width is 301 because a measure
  // equal to the last one would be skipped and send no placement.
  EXPECT_EQ(call("overlay", "measure_flyout", {{"measure", {4, 301, 200, 8, 6, 10}}}).value(), ordered_json());
  EXPECT_EQ(sent("overlay-placement").size(), 2u) << "the array form is a measure too";
}

TEST_F(OverlayCommands, PinningAndClosingFollowTheGeneration) {
  open_flyout(7, {100, 1040, 40, 40});
  // Not placed yet: a pin that keeps the content still replaces it.
  EXPECT_TRUE(call("overlay", "pin_flyout", {{"generation", 7}, {"replaceContent", false}}));
  EXPECT_TRUE(fw.windows["overlay"].concealed);
  auto flyouts = sent("surface-flyout");
  ASSERT_EQ(flyouts.size(), 1u);
  // The call asked to keep the content, but without a placement there is none to keep, so the page
  // is told preserveContent false.
  EXPECT_EQ(flyouts[0].payload.dump(), R"({"generation":7,"tileId":"plugin:clock:main","mode":"pinned","preserveContent":false})");
  EXPECT_EQ(sent("flyout-pinned").at(0).target, "bar");
  EXPECT_TRUE(call("overlay", "pin_flyout", {{"generation", 7}, {"replaceContent", true}}));
  EXPECT_EQ(sent("surface-flyout").size(), 1u) << "already pinned";

  // Generation 6 is older than the open flyout's 7. Such a close succeeds without an event, so a
  // late click cannot close a flyout opened after it.
  EXPECT_TRUE(call("bar", "close_flyout", {{"generation", 6}}));
  EXPECT_EQ(manager->current_overlay_generation().value(), 7u) << "a stale close changes nothing";
  EXPECT_TRUE(call("bar", "close_flyout", {{"generation", 7}}));
  auto closed = sent("flyout-closed");
  // One event for each of the two windows, the bar first.
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0].target, "bar");
  EXPECT_EQ(closed[1].target, "overlay");
  EXPECT_EQ(closed[0].payload["mode"], "pinned");
  // Closing moves the counter from 7 to 8, so a measure still under way for 7 is stale when it
  // arrives.
  EXPECT_EQ(manager->current_overlay_generation().value(), 8u);
  // No flyout is open now. The counter still goes on to 9, but there is nothing to report, so the
  // event count stays at two.
  EXPECT_TRUE(call("bar", "close_flyout"));
  EXPECT_EQ(manager->current_overlay_generation().value(), 9u) << "a close without a generation always advances";
  EXPECT_EQ(sent("flyout-closed").size(), 2u);
}

// Measures and closes a flyout just as the test under a probe does, so the mode is what makes the
// lines appear there.
TEST_F(OverlayCommands, NoFlyoutMemoryProbeLinesWithoutAProbe) {
  logging::ScopedCapture capture;
  open_flyout(4, {100, 1040, 40, 40});
  EXPECT_TRUE(call("overlay", "measure_flyout", {{"measure", flyout_measure}}));
  EXPECT_TRUE(call("bar", "close_flyout", {{"generation", 4}}));
  EXPECT_TRUE(capture.find("plivor::memory_probe", "memory probe flyout").empty()) << "no probe, no lines";
}

// Sets the mode in the constructor because the base class reads it in SetUp.
struct OverlayCommandsUnderProbe : OverlayCommands {
  OverlayCommandsUnderProbe() { probe = diagnostics::Mode::no_dom; }
};

TEST_F(OverlayCommandsUnderProbe, TheFlyoutsMemoryProbeLinesOnlyWhileAProbeRuns) {
  logging::ScopedCapture capture;
  const auto probe_lines = [&] { return capture.find("plivor::memory_probe", "memory probe flyout"); };
  open_flyout(6, {100, 1040, 40, 40});
  json measure = flyout_measure;
  // The shared measure is for generation 4 and would be ignored by this flyout.
  measure["generation"] = 6;
  EXPECT_TRUE(call("overlay", "measure_flyout", {{"measure", measure}}));
  EXPECT_TRUE(call("bar", "close_flyout", {{"generation", 5}})) << "stale: nothing closed, nothing logged";
  EXPECT_TRUE(call("bar", "close_flyout", {{"generation", 6}}));
  const auto lines = probe_lines();
  // One line from the measure and one from the matching close; a third would mean that the stale
  // close was logged too.
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(*lines[i].field("phase"), i == 0 ? "present-scheduled" : "close");
    EXPECT_EQ(*lines[i].field("generation"), 6);
    EXPECT_EQ(*lines[i].field("tile"), "plugin:clock:main");
    EXPECT_EQ(*lines[i].field("mode"), "no-dom");
    // The process id differs from run to run, so only its presence is checked.
    EXPECT_NE(lines[i].field("app_pid"), nullptr);
  }
}

TEST_F(OverlayCommands, MenusTakeTheFocusAndGiveItBack) {
  // The menu carries its own generation, 3, and needs no open flyout. Its anchor is in physical
  // pixels.
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) {
    s.menu = SurfaceState::Menu{json::array({"a"}), 3, {1800, 900}};
  }));
  fw.monitors[0].scale_factor = 1.25;
  // Changing the framework's monitor is not enough: the manager works with the inventory it
  // committed, so it has to take the new scale in first.
  ASSERT_TRUE(initialize_monitor_selection(*manager));
  const json measure = {{"generation", 3}, {"width", 200}, {"height", 160}, {"inset", 4}};
  EXPECT_TRUE(call("overlay", "measure_context_menu", {{"measure", measure}}));
  // Unlike a flyout, a menu is presented again even for an equal measure.
  EXPECT_TRUE(call("overlay", "measure_context_menu", {{"measure", measure}}));
  auto placements = sent("menu-placement");
  ASSERT_EQ(placements.size(), 2u) << "every current measure is presented";
  // The anchor is sent in CSS pixels, not as the 1800, 900 of the state: at 1.25 these values are
  // 510 and 210 physical pixels.
  EXPECT_EQ(placements[0].payload.dump(), R"({"generation":3,"anchorX":408.0,"anchorY":168.0})");
  EXPECT_EQ(fw.focused, "overlay");
  EXPECT_FALSE(fw.windows["overlay"].passthrough);
  // The height of 0 is what is refused; the width of 1 is just allowed.
  EXPECT_EQ(call("overlay", "measure_context_menu", {{"measure", {{"generation", 3}, {"width", 1}, {"height", 0}, {"inset", 513}}}}).error(),
            "menu size must be between 1 and 16384 CSS pixels");
  // An outdated generation is accepted and closes nothing; the next call names the current one.
  EXPECT_TRUE(call("overlay", "close_context_menu", {{"generation", 2}}));
  EXPECT_TRUE(sent("menu-closed").empty());
  EXPECT_TRUE(call("overlay", "close_context_menu", {{"generation", 3}}));
  ASSERT_EQ(sent("menu-closed").size(), 1u);
  EXPECT_TRUE(sent("menu-closed")[0].payload.is_null());
  EXPECT_EQ(fw.focused, "bar");
  EXPECT_TRUE(fw.windows["overlay"].concealed) << "nothing left to show";
}

TEST_F(OverlayCommands, TooltipsArePlacedBesideTheirAnchor) {
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) {
    s.tooltip = SurfaceState::Tooltip{"hint", 5, {300, 1000, 60, 40}};
  }));
  const json measure = {{"generation", 5}, {"width", 100}, {"height", 20}, {"inset", 8}, {"gap", 8}};
  // The open tooltip has generation 5, so this measure for 4 succeeds without a placement.
  EXPECT_TRUE(call("bar", "measure_tooltip", {{"measure", {{"generation", 4}, {"width", 100}, {"height", 20}, {"inset", 8}, {"gap", 8}}}}));
  EXPECT_TRUE(sent("tooltip-placement").empty());
  EXPECT_TRUE(call("overlay", "measure_tooltip", {{"measure", measure}}));
  ASSERT_EQ(sent("tooltip-placement").size(), 1u);
  // The tooltip is all the overlay shows, so its position within the window is 0, 0.
  EXPECT_EQ(sent("tooltip-placement")[0].payload.dump(), R"({"generation":5,"side":"top","x":0.0,"y":0.0})");
  EXPECT_TRUE(fw.focused.empty()) << "a tooltip alone takes no focus";
  EXPECT_TRUE(fw.windows["overlay"].passthrough) << "a tooltip alone lets clicks through";
  EXPECT_TRUE(call("bar", "close_tooltip", {{"generation", 4}}));
  EXPECT_TRUE(sent("tooltip-closed").empty());
  // Without a generation the close applies to whichever tooltip is open.
  EXPECT_TRUE(call("bar", "close_tooltip"));
  ASSERT_EQ(sent("tooltip-closed").size(), 1u);
  EXPECT_TRUE(sent("tooltip-closed")[0].payload.is_null());
  EXPECT_TRUE(call("bar", "close_tooltip"));
  EXPECT_EQ(sent("tooltip-closed").size(), 1u) << "nothing open, nothing sent";
}

TEST_F(OverlayCommands, ABarTileTooltipSitsJustAboveTheBar) {
  // The system's work area leaves the bar's own strip out; the bar lies in the area as if it
  // reserved nothing, and so does its tile's tooltip.
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) {
    // The system area ends at 992, which leaves out a strip of 48 pixels; the effective area set
    // next runs to 1040 and is the one that must count.
    for (auto& m : s.monitors) m.work_area = {0, 0, 1920, 992};
    s.effective_work_area = Rect{0, 0, 1920, 1040};
    s.tooltip = SurfaceState::Tooltip{"hint", 5, {300, 1010, 60, 24}};
  }));
  ASSERT_TRUE(call("overlay", "measure_tooltip",
                   {{"measure", {{"generation", 5}, {"width", 100}, {"height", 20}, {"inset", 8}, {"gap", 8}}}}));
  auto placed = *manager->with_state([](SurfaceState& s) { return s.tooltip_placement; });
  ASSERT_TRUE(placed);
  // At 1.5 the tooltip is 150 x 30. The tile's centre is 300 + 30 = 330, so x = 330 - 75 = 255; y
  // = 1010 - 12 - 30 = 968. Its bottom at 998 lies inside the strip, which the system's area
  // ending at 992 would not allow.
  EXPECT_EQ(placed->rect, (Rect{255, 968, 150, 30})) << "12 physical pixels above the tile, not above the strip";
}

TEST_F(OverlayCommands, NotificationsArePlacedAgainstTheDockAndStaged) {
  // With scale 1 CSS and physical pixels are the same, so the numbers below can be compared
  // directly. The second initialization makes the manager use it.
  fw.monitors[0].scale_factor = 1.0;
  ASSERT_TRUE(initialize_monitor_selection(*manager));
  WindowSpec spec;
  spec.label = "notifications";
  ASSERT_TRUE(fw.build_window(spec));
  // The dock's centre is at x = 960 and its top at 976; the notice is placed from these two.
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.bar_dock_rect = Rect{760, 976, 400, 48}; }));
  const json measure = {{"popup", {{"width", 360}, {"height", 120}}}, {"notice", {{"width", 300}, {"height", 40}}},
                        {"edgeInset", 20}, {"gap", 12}};
  EXPECT_TRUE(call("notifications", "set_notification_measure", {{"measure", measure}}));
  auto placed = sent("notification-placement");
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].payload.dump(), R"({"popup":{"x":730.0,"y":0.0},"notice":{"x":0.0,"y":24.0}})");
  // The notice is centred on the dock, 960 - 150 = 810, and ends 12 above it, at 964. The popup
  // ends 20 from the right and bottom of the work area, at 1900 and 1020. The window spans both: x
  // from 810 to 1900, so 1090 wide, with its top at the popup's 900.
  EXPECT_EQ(fw.windows["notifications"].position, (Point{810, 900}));
  EXPECT_EQ(fw.windows["notifications"].width, 1090u);
  EXPECT_TRUE(fw.windows["notifications"].visible);

  // The calling window's label decides: the same command succeeds from the notifications window
  // below.
  EXPECT_EQ(call("bar", "stage_notification_update").error(),
            "notification updates can only originate from the notifications surface");
  EXPECT_TRUE(call("notifications", "stage_notification_update"));
  EXPECT_TRUE(fw.windows["notifications"].concealed);

  // A null popup and a missing notice both mean that there is nothing to show. The window is
  // hidden and no placement is sent.
  EXPECT_TRUE(call("notifications", "set_notification_measure", {{"measure", {{"popup", nullptr}, {"edgeInset", 0}, {"gap", 0}}}}));
  EXPECT_FALSE(fw.windows["notifications"].visible);
  EXPECT_EQ(sent("notification-placement").size(), 1u);
  EXPECT_EQ(call("notifications", "set_notification_measure", {{"measure", {{"edgeInset", 513}, {"gap", 0}}}}).error(),
            "notification spacing must not exceed 512 CSS pixels");
}

TEST_F(OverlayCommands, SettingsOpenOnTheirGroupAndToggle) {
  struct Case {
    json args;
    std::string group;
  };
  // Pairs of argument and recorded group. A missing, null or unknown group falls back to "bar",
  // while "info" and "tiles" are mapped to other names. A plugin page is kept for "weather-2", but
  // not for an empty id or for "My_Plugin".
  const std::vector<Case> cases{{json::object(), "bar"},          {{{"group", nullptr}}, "bar"},
                                {{{"group", "info"}}, "system/about"},  {{{"group", "tiles"}}, "plugins"},
                                {{{"group", "Bar/Layout"}}, "bar"}, {{{"group", "plugins/detail/weather-2"}}, "plugins/detail/weather-2"},
                                {{{"group", "plugins/detail/"}}, "bar"}, {{{"group", "plugins/detail/My_Plugin"}}, "bar"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(call("bar", "open_settings", c.args)) << c.args.dump();
    EXPECT_EQ(manager->with_state([](SurfaceState& s) { return s.settings_group; }).value(), c.group) << c.args.dump();
  }
  // A value of the wrong type is an error and does not fall back to "bar" as an unknown name does.
  EXPECT_TRUE(call("bar", "open_settings", {{"group", 5}}).error().starts_with("invalid args `group`"));
  // Not ready yet: recorded and announced, nothing shown.
  EXPECT_FALSE(fw.windows["settings"].visible);
  EXPECT_EQ(sent("settings-open-changed").back().payload, ordered_json(true));
  // Ready: the page gets its group and the window the focus; a second toggle closes it.
  ASSERT_TRUE(manager->surface_ready("settings"));
  // Placed before it is first shown: 960 x 680 at 1.5, centred in the work area.
  EXPECT_EQ(fw.windows["settings"].position, (Point{240, 10}));
  EXPECT_EQ(sent("surface-settings").back().payload.dump(), R"({"group":"bar"})");
  EXPECT_EQ(fw.focused, "settings");
  // Puts the focus elsewhere while settings stays visible. The toggle goes by the focus: unfocused
  // it is raised, focused it is closed.
  fw.focused = "bar";
  EXPECT_TRUE(call("bar", "toggle_settings"));
  EXPECT_EQ(fw.focused, "settings") << "open behind another window: brought to the front";
  EXPECT_TRUE(call("bar", "toggle_settings"));
  EXPECT_FALSE(fw.windows["settings"].visible);
  EXPECT_FALSE(manager->settings_open().value());
  EXPECT_EQ(sent("settings-open-changed").back().payload, ordered_json(false));
  EXPECT_TRUE(call("bar", "toggle_settings"));
  EXPECT_TRUE(manager->settings_open().value());
}

// A notice racing the notifications page's readiness reaches it exactly once.
TEST(NoticeRace, ANoticeRacingReadinessIsDeliveredOnce) {
  // Which thread comes first differs from round to round. A notice before readiness has to be kept
  // and sent later, one after it is sent directly; many rounds with fresh objects give both orders
  // a chance.
  for (int round = 0; round < 200; ++round) {
    testing::FakeFramework fw;
    SurfaceManager manager("t", std::nullopt, fw, nullptr);
    ASSERT_TRUE(initialize_monitor_selection(manager));
    WindowSpec spec;
    spec.label = "notifications";
    ASSERT_TRUE(fw.build_window(spec));
    std::thread ready([&] { ASSERT_TRUE(manager.surface_ready("notifications")); });
    boost::asio::io_context io;
    // Starts as a failure, so a coroutine that never finishes is not taken for success.
    Result shown = platform::fail("not run");
    boost::asio::co_spawn(io, manager.show_notice(ShellNotice{"settings.saved", 3000}),
                          [&](std::exception_ptr, Result r) { shown = std::move(r); });
    io.run();
    // The thread may still be delivering the notice, so it has to end before the events are
    // counted.
    ready.join();
    ASSERT_TRUE(shown) << shown.error().full_text();
    const auto events = fw.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "surface-notice"), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace plivor::app::surfaces
