/*
 * Checks how a bar reserves screen space, first as plain arithmetic, then through the native
 * platform object on top of a fake backend. The arithmetic turns a measured dock, a window height
 * and a scale into a thickness, a strip and a column range. Each fixture test calls attach()
 * before it docks a bar, then sends events such as a scale change, a configure or a window manager
 * restart to platform.native. The backend records its calls as strings in order, so tests can
 * compare that sequence, the stored reservation and the captured log records.
 */
#include "app/platform/native_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/platform/tests/platform_fixture.hpp"
#include "core/logging/capture.hpp"

namespace {

using namespace plivor::app::platform;
using plivor::config::BarPosition;
using plivor::config::LayoutBehavior;
using fakes::PlatformTest;
namespace logging = plivor::logging;

TEST(AppBarThickness, FromTheMeasuredDock) {
  struct Case {
    BarPosition edge;
    Rect dock;
    std::int32_t client_height;
    double scale;
    std::optional<std::int32_t> thickness;
  };
  // A top bar reserves from the window's top to the dock's far side: 8 + 32 = 40, times the scale,
  // so 60 at 1.5. A bottom bar reserves from the dock's near side to the window's bottom: 56 - 8 =
  // 48. An empty dock, a window without height, or a far side at or above the window's top gives
  // no thickness.
  const Case cases[] = {
      {BarPosition::top, {0, 8, 400, 32}, 56, 1.0, 40},
      {BarPosition::top, {0, 8, 400, 32}, 84, 1.5, 60},
      {BarPosition::bottom, {0, 8, 400, 32}, 56, 1.0, 48},
      {BarPosition::bottom, {0, -4, 400, 32}, 56, 1.0, 56},  // 60, capped by the window
      {BarPosition::top, {0, 8, 0, 32}, 56, 1.0, std::nullopt},
      {BarPosition::top, {0, 8, 400, 0}, 56, 1.0, std::nullopt},
      {BarPosition::bottom, {0, 8, 400, 32}, 0, 1.0, std::nullopt},
      {BarPosition::top, {0, -40, 400, 30}, 56, 1.0, std::nullopt},  // far side above the window
      {BarPosition::top, {0, -40, 400, 40}, 56, 1.0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(appbar_thickness(c.edge, c.dock, c.client_height, c.scale), c.thickness)
        << c.dock.y << "+" << c.dock.h << " @" << c.scale;
  EXPECT_EQ(reapplied_thickness(40.0, 1.25, 100), 50);
  // A fraction of a pixel still reserves one whole pixel instead of rounding down to an empty
  // strip.
  EXPECT_EQ(reapplied_thickness(0.25, 1.0, 56), 1);
  // Bounds hold four edges, not a size: the strip runs from 1050 - 48 = 1002 to the area's own
  // bottom.
  EXPECT_EQ(requested_strip(BarPosition::bottom, {0, 0, 1920, 1050}, 48), (Bounds{0, 1002, 1920, 1050}));
  // A bar narrower than the edge reserves the columns its dock covers, within the area.
  EXPECT_EQ(requested_strip(BarPosition::bottom, {0, 0, 1920, 1050}, 48, Columns{560, 1360}), (Bounds{560, 1002, 1360, 1050}));
  // Columns 0 to 400 are cut to an area that starts at 100, and the strip hangs from the area's
  // top at 20.
  EXPECT_EQ(requested_strip(BarPosition::top, {100, 20, 1920, 1080}, 40, Columns{0, 400}), (Bounds{100, 20, 400, 60}));
  // Columns wholly outside the area would leave an empty strip, so the full width is used instead.
  EXPECT_EQ(requested_strip(BarPosition::top, {0, 0, 1920, 1080}, 40, Columns{2000, 2400}), (Bounds{0, 0, 1920, 40}));
  // The dock's x counts from the window, so the window's left is added: 550 + 10 = 560, then 560 +
  // 800 = 1360.
  EXPECT_EQ(dock_columns(550, {10, 8, 800, 40}, 1.0)->left, 560);
  EXPECT_EQ(dock_columns(550, {10, 8, 800, 40}, 1.0)->right, 1360);
  // The right side is (10 + 401) x 1.5 = 616.5 into the window and goes up to 617.
  EXPECT_EQ(dock_columns(100, {10, 8, 401, 40}, 1.5)->right, 100 + 617);
  EXPECT_FALSE(dock_columns(0, {10, 8, 0, 40}, 1.0));
}

class AppBar : public PlatformTest {};

// A first reservation registers, asks which part of the edge is free, sets the strip from the
// answer and moves the proxy to the same rectangle. The query names the whole monitor; only the
// set is narrowed to the dock's columns. The other panel's 20 px push the strip down to 20..60,
// yet its thickness stays 40.
TEST_F(AppBar, FirstApplyRegistersQueriesAndSetsTheStrip) {
  attach();
  logging::ScopedCapture capture;
  backend.available = {0, 20, 1920, 1080};  // another panel holds 20 px at the top
  dock(BarPosition::top, {0, 8, 400, 32}, Point{0, 0});
  // The dock is 400 px wide at the screen's left edge: the strip covers those columns.
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"register", "query top 0,0,1920,1080", "set top 0,20,400,60",
                                                       "move_proxy 0,20,400,60"}));
  ASSERT_TRUE(platform.native.reservation());
  EXPECT_EQ(platform.native.reservation()->reserved_thickness, 40);
  EXPECT_TRUE(platform.native.registered());
  auto applied = capture.find(std::string(appbar_target), "screen reservation applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].level, logging::Level::debug);  // applied again on every resize
  EXPECT_EQ(applied[0].fields.size(), 22u);
  EXPECT_EQ(*applied[0].field("edge"), "Top");
  EXPECT_EQ(*applied[0].field("reserved_top"), 20);
  EXPECT_EQ(*applied[0].field("reserved_bottom"), 60);

  // The work area changes without changing the strip: asked again, not set again.
  backend.clear_calls();
  platform.native.proxy_work_area_changed(proxy);
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"query top 0,0,1920,1080"}));
  EXPECT_EQ(capture.find(std::string(native_target), "the work area change moved nothing; the strut was left as it is")
                .size(),
            1u);
}

// A dock without a measured width is only deferred, while an update with neither value is a
// release. A release reaches the backend only if a registration came before it.
TEST_F(AppBar, DeferredDocksAndSilentReleases) {
  attach();
  logging::ScopedCapture capture;
  dock(BarPosition::top, {0, 8, 0, 32});
  EXPECT_TRUE(backend.calls().empty());
  EXPECT_EQ(capture
                .find(std::string(native_target),
                      "screen reservation deferred until the shell measures a bar inside its window")
                .size(),
            1u);
  ASSERT_TRUE(platform.native.schedule_appbar_update("bar", std::nullopt, std::nullopt));
  EXPECT_TRUE(backend.calls().empty());  // never registered: nothing to remove
  dock(BarPosition::bottom, {0, 8, 400, 32});
  ASSERT_TRUE(platform.native.schedule_appbar_update("bar", std::nullopt, std::nullopt));
  EXPECT_EQ(backend.calls().back(), "remove");
  EXPECT_EQ(capture.find(std::string(native_target), "screen reservation released: the bar's strut is cleared").size(), 1u);
  EXPECT_FALSE(platform.native.registered());
  EXPECT_FALSE(platform.native.reservation());
}

// A registration must not stay behind without a strip, so a query that fails after register is
// followed by remove. The failed query itself leaves no entry in the call list.
TEST_F(AppBar, ARefusedFirstQueryUndoesTheRegistration) {
  attach();
  logging::ScopedCapture capture;
  backend.fail_next("query", "no monitor edge");
  dock(BarPosition::top, {0, 8, 400, 32});
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"register", "remove"}));
  EXPECT_FALSE(platform.native.registered());
  auto failed = capture.find(std::string(strut_target),
                             "failed to update the screen reservation; maximized windows may overlap the bar");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(*failed[0].field("error"), "failed to read the edge space other docks reserve");
}

TEST_F(AppBar, AScaleChangeReappliesTheLogicalThickness) {
  attach();
  dock(BarPosition::bottom, {0, 8, 400, 32});  // 48 px at scale 1
  // No new dock measurement arrives; the new strip comes from the stored thickness, and a window
  // height of 100 leaves room for it.
  backend.window(bar).scale = 1.25;
  backend.window(bar).client_height = 100;
  backend.clear_calls();
  platform.native.bar_scale_changed(bar);
  EXPECT_EQ(backend.calls()[1], "set bottom 0,1020,1920,1080");  // 48 x 1.25 = 60
  EXPECT_EQ(platform.native.reservation()->reserved_thickness, 60);
}

// The dock asks for 8 + 52 = 60, but the strip is capped at the window's height, so each configure
// has to work it out again until the cap no longer bites.
TEST_F(AppBar, AStripCutToAWindowNotGrownYetFollowsItOnceItHas) {
  attach();
  // The shell asks for a top bar 60 high (margin 8); the window is still 56 high.
  dock(BarPosition::top, {0, 8, 400, 52});
  EXPECT_EQ(platform.native.reservation()->reserved_thickness, 56);
  backend.window(bar).client_height = 58;  // grown part of the way
  platform.native.bar_configured(bar, std::nullopt);
  EXPECT_EQ(platform.native.reservation()->reserved_thickness, 58);
  backend.window(bar).client_height = 60;
  platform.native.bar_configured(bar, std::nullopt);
  EXPECT_EQ(platform.native.reservation()->reserved_thickness, 60);
  // Whole now: a configure (a move) sets nothing again.
  backend.clear_calls();
  platform.native.bar_configured(bar, std::nullopt);
  // Another query would be accepted here; only a repeated set is ruled out.
  EXPECT_TRUE(std::ranges::none_of(backend.calls(), [](const std::string& c) { return c.starts_with("set "); }));

  // A bottom bar's strip is measured from the window's bottom: it follows the window shrinking.
  dock(BarPosition::bottom, {0, 0, 400, 40});
  // The dock starts at 0, so the strip is the window's whole 60 although the dock is only 40 high.
  EXPECT_EQ(platform.native.reservation()->reserved_thickness, 60);
  backend.window(bar).client_height = 48;
  platform.native.bar_configured(bar, std::nullopt);
  EXPECT_EQ(platform.native.reservation()->reserved_thickness, 48);
}

TEST_F(AppBar, FullScreenYieldsOnlyWhileReserving) {
  attach();
  dock(BarPosition::top, {0, 8, 400, 32});
  logging::ScopedCapture capture;
  const char* changed = "full-screen window state changed";
  // The behavior is read when the event arrives, so writing it into the config is enough and no
  // new dock() is needed. A floating bar leaves both the flag and the log untouched.
  config.layout.behavior = LayoutBehavior::floating;
  platform.native.proxy_fullscreen_changed(proxy, true);
  EXPECT_FALSE(flag->load());
  platform.native.proxy_fullscreen_changed(proxy, false);
  EXPECT_TRUE(capture.find(std::string(window_target), changed).empty());

  config.layout.behavior = LayoutBehavior::reserve;
  backend.clear_calls();
  platform.native.proxy_fullscreen_changed(proxy, true);
  EXPECT_TRUE(flag->load());
  // The above state is cleared before the below state is set, so the bar does not ask for both at
  // once.
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"clear_above", "clear_below", "set_below"}));
  platform.native.proxy_fullscreen_changed(proxy, false);
  EXPECT_TRUE(backend.window(bar).above);
  auto events = capture.find(std::string(window_target), changed);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].fields.dump(), R"({"active":true,"level":"Bottom"})");
  EXPECT_EQ(events[1].fields.dump(), R"({"active":false,"level":"Panel"})");
}

TEST_F(AppBar, AWindowManagerRestartSetsTheStripAgain) {
  attach();
  dock(BarPosition::top, {0, 8, 400, 32});
  backend.clear_calls();
  platform.native.window_manager_restarted(proxy);
  // Unchanged geometry, and still set: the removal dropped the strip.
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"remove", "register", "query top 0,0,1920,1080",
                                                       "set top 0,0,1920,40", "move_proxy 0,0,1920,40"}));
  EXPECT_TRUE(platform.native.registered());
}

// Four restarts run here: fail, fail, succeed, fail. The second failure adds no record and the
// success arms the message again, so the count is 1, then 2. Each failing restart calls fail_next
// again because it covers a single call.
TEST_F(AppBar, FailedRestoresLogOnceUntilOneSucceeds) {
  attach();
  dock(BarPosition::top, {0, 8, 400, 32});
  logging::ScopedCapture capture;
  const char* failed =
      "failed to restore the screen reservation after the window manager restarted; plivor will retry on the next bar geometry update, "
      "or restart plivor if maximized windows overlap it";
  backend.fail_next("register", "no window manager");
  platform.native.window_manager_restarted(proxy);
  // The first failure left it unregistered, and a restore only re-registers a stored reservation.
  backend.fail_next("register", "no window manager");
  platform.native.window_manager_restarted(proxy);
  EXPECT_EQ(capture.find(std::string(taskbar_target), failed).size(), 1u);
  platform.native.window_manager_restarted(proxy);  // succeeds
  backend.fail_next("register", "no window manager");
  platform.native.window_manager_restarted(proxy);
  EXPECT_EQ(capture.find(std::string(taskbar_target), failed).size(), 2u);
}

TEST_F(AppBar, ARestoreDuringAnUpdateTriesAgainShortly) {
  attach();
  dock(BarPosition::top, {0, 8, 400, 32});
  backend.on_call = [&](const std::string& call) {
    if (call.starts_with("set ")) {
      backend.on_call = nullptr;
      // The restore runs on a second thread while the update holds the lock, and join() makes the
      // update wait for that thread. A restore that blocked on the lock would hang both, so it has
      // to give up and post a retry.
      std::thread([&] { platform.native.restore_appbar_after_explorer_restart(proxy); }).join();
    }
  };
  // The higher dock changes the strip. With the old height there would be nothing to set, and the
  // hook would not start the restore.
  dock(BarPosition::top, {0, 8, 400, 48});  // holds the call lock while it sets the strip
  auto calls = backend.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "post_after 10"), calls.end());
  backend.clear_calls();
  backend.pump();
  EXPECT_EQ(backend.calls().front(), "remove");
}

}  // namespace
