/*
 * Drives the bar's window integration against a fake backend and checks which native calls and log
 * lines come out. The tests attach the bar, alter the fake's frames, stacking list or failures,
 * report a configure through bar_configured, and compare the recorded calls. Restacking is
 * recorded at once, but a move back to the anchor is only queued and needs pump() before it shows.
 * Calls and captured logs accumulate, so tests clear them before the step they measure.
 */
#include "app/platform/native_window.hpp"

#include <gtest/gtest.h>

#include "app/platform/tests/platform_fixture.hpp"
#include "core/logging/capture.hpp"

namespace {

using namespace plivor::app::platform;
using plivor::config::BarPosition;
using fakes::PlatformTest;
namespace logging = plivor::logging;

TEST(TaskbarOrder, StaysDirectlyBelowTheFirstOverlappingPanel) {
  const NativeWindow bar = 1, proxy = 2, panel = 3, other = 4, editor = 5;
  // Bounds hold left, top, right and bottom edges, so this frame covers y from 0 up to 56 and a
  // panel starting at 56 merely touches it.
  const Bounds frame{0, 0, 1920, 56};
  struct Case {
    std::vector<StackedClient> top_first;
    std::optional<NativeWindow> sibling;
  };
  // Each row lists windows from the top down, with the flag marking panels, and then the window
  // the bar must go below, or nullopt when no restack is needed. In the first row the panel
  // overlaps the frame but the editor lies between it and the bar, so the panel is returned. In
  // the last row two panels overlap and the topmost one wins.
  const Case cases[] = {
      {{{panel, true, {0, 0, 1920, 30}}, {editor, false, {0, 0, 800, 600}}, {bar, false, frame}}, panel},
      {{{panel, true, {0, 0, 1920, 30}}, {bar, false, frame}}, std::nullopt},         // already below it
      {{{panel, true, {0, 56, 1920, 90}}, {bar, false, frame}}, std::nullopt},        // only a shared edge
      {{{proxy, true, {0, 0, 1920, 40}}, {bar, false, frame}}, std::nullopt},         // our own proxy
      {{{editor, false, {0, 0, 1920, 56}}, {bar, false, frame}}, std::nullopt},       // not a panel
      {{{other, true, {0, 0, 100, 20}}, {panel, true, {0, 0, 1920, 30}}, {bar, false, frame}}, other},
  };
  for (const Case& c : cases) EXPECT_EQ(taskbar_to_stay_below(c.top_first, bar, proxy, frame), c.sibling);
}

class Native : public PlatformTest {};

TEST_F(Native, OneBarAtATime) {
  attach();
  backend.add_window("other");
  // The refusal must leave the first attachment as it was, including its proxy.
  auto refused = platform.native.attach_native_bar_window("other", app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the window-manager integration is already attached to another window");
  EXPECT_EQ(platform.native.bar_window(), bar);
  EXPECT_EQ(platform.native.proxy_window(), proxy);
}

TEST_F(Native, AFailedInstallationLeavesNothingAttached) {
  // The pointer watch fails to open during attaching, and the attach has to undo whatever it had
  // set up: no proxy, no watched window and no bar remain. The same object must then accept a new
  // attach once the failure is cleared.
  backend.hook_open_failure = "no XInput 2";
  auto failed = platform.native.attach_native_bar_window("bar", app);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "failed to install the input-shape pointer watch: no XInput 2");
  EXPECT_TRUE(backend.proxies.empty());
  EXPECT_TRUE(backend.watched.empty());
  EXPECT_FALSE(platform.native.bar_window());
  backend.hook_open_failure.clear();
  attach();
  EXPECT_EQ(platform.native.bar_window(), bar);
}

TEST_F(Native, TheBarGoesBackToItsAnchor) {
  attach();
  logging::ScopedCapture capture;
  platform.native.move_bar_back_after_work_area_change(bar);  // no anchor yet
  EXPECT_TRUE(backend.calls().empty());
  dock(BarPosition::top, {0, 8, 400, 32}, Point{0, 0});  // at the anchor already: not moved
  const auto calls = backend.calls();
  // Only moves are counted, because docking may record other calls too.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "move 0,0"), 0);

  backend.clear_calls();
  // A configure that reports the anchor position must queue nothing, or the bar's own move back
  // could set off another one.
  platform.native.bar_configured(bar, Point{0, 0});  // to the anchor itself: nothing posted
  EXPECT_EQ(backend.queued(), 0u);
  backend.window(bar).frame = {0, 40, 1920, 96};  // the window manager pushed it below the strip
  // The reported (0,40) differs from the anchor (0,0), so one task is queued, and pump() runs it
  // as "move 0,0".
  platform.native.bar_configured(bar, Point{0, 40});
  EXPECT_EQ(backend.pump(), 1u);
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"move 0,0"}));
  auto moved = capture.find(std::string(placement_target), "bar window moved back after the work area changed");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].fields.dump(), R"({"from_x":0,"from_y":40,"to_x":0,"to_y":0})");
}

TEST_F(Native, AnAlwaysOnTopBarKeepsBehindOtherPanels) {
  attach();
  backend.window(bar).above = true;
  const NativeWindow panel = backend.add_window("panel");
  // The proxy is flagged as a panel and is nearer to the bar, but it belongs to the bar itself and
  // is passed over, leaving the panel as the sibling.
  backend.stack = {{panel, true, {0, 0, 1920, 30}}, {proxy, true, {0, 0, 1920, 40}}, {bar, false, {0, 0, 1920, 56}}};
  // Without a position there is nothing to compare with the anchor, so the restack is the only
  // call.
  platform.native.bar_configured(bar, std::nullopt);
  EXPECT_EQ(backend.calls(),
            (std::vector<std::string>{"restack_below " + std::to_string(bar) + " " + std::to_string(panel)}));
}

TEST_F(Native, WithoutAStackingListTheBarSaysOnceThatNoTaskbarCanBeFound) {
  attach();
  backend.window(bar).above = true;
  logging::ScopedCapture capture;
  const std::string text = "failed to keep the bar behind the system taskbar; retrying on the next placement";
  // The last argument keeps the failure in force until clear_failures(), so all five configures
  // below run into it and yet produce a single warning.
  backend.fail_next("stacking", "the window manager publishes no _NET_CLIENT_LIST_STACKING", true);
  for (int i = 0; i < 5; ++i) platform.native.bar_configured(bar, std::nullopt);
  auto said = capture.find(std::string(placement_target), text);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].level, logging::Level::warn);
  EXPECT_EQ(said[0].fields.dump(),
            R"({"error":"failed to find the system taskbar: the window manager publishes no _NET_CLIENT_LIST_STACKING"})");

  // A bar frame that cannot be read is a fault of its own: every placement reports it.
  backend.clear_failures();
  // Emptying the capture makes the count below start from zero: two failed frame reads give two
  // errors, with no once-only limit.
  capture.clear();
  backend.fail_next("frame", "window 1 has no geometry", true);
  for (int i = 0; i < 2; ++i) platform.native.bar_configured(bar, std::nullopt);
  said = capture.find(std::string(placement_target), text);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[1].level, logging::Level::error);
}

TEST_F(Native, DestroyReleasesEverythingAndExitReleaseRepeats) {
  attach();
  dock(BarPosition::top, {0, 8, 400, 32});
  // Drops the calls made while docking, so the exact comparison below sees only the teardown.
  backend.clear_calls();
  platform.native.bar_destroying(bar);
  // The order matters: the whole input shape is restored first, then the watch is removed, and the
  // proxy is destroyed last.
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"write_input_shape whole", "remove", "destroy_proxy"}));
  platform.native.bar_unrealized(bar);
  EXPECT_FALSE(platform.native.bar_window());
  // With the bar already gone, release must still succeed, and do so again when repeated.
  EXPECT_TRUE(platform.native.release_native_platform_state());
  EXPECT_TRUE(platform.native.release_native_platform_state());
}

TEST_F(Native, ExitReleaseGivesTheStripBack) {
  attach();
  dock(BarPosition::top, {0, 8, 400, 32});
  backend.clear_calls();
  // Release without a preceding destroy has to perform the same three steps itself.
  ASSERT_TRUE(platform.native.release_native_platform_state());
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"write_input_shape whole", "remove", "destroy_proxy"}));
  EXPECT_FALSE(platform.native.proxy_window());
}

}  // namespace

namespace {

using namespace plivor::app::platform;

class NativeLoop : public fakes::PlatformTest {};

TEST_F(NativeLoop, AWindowManagerThatKeepsTheBarAwayIsNotFoughtForever) {
  attach();
  platform.native.set_bar_anchor({0, 0});
  plivor::logging::ScopedCapture capture;
  for (int i = 0; i < 10; ++i) {
    // Each round puts the frame back at y 40, so every configure finds the bar away from its
    // anchor.
    backend.window(bar).frame = {0, 40, 1920, 96};
    platform.native.bar_configured(bar, Point{0, 40});
    backend.pump();
  }
  const auto calls = backend.calls();
  // Ten rounds yield just three moves; after that the bar stays where it was put and a single line
  // is logged.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "move 0,0"), 3);
  EXPECT_EQ(capture.find(std::string(placement_target),
                         "the window manager keeps moving the bar away from its place; it stays where the window "
                         "manager put it until its next placement")
                .size(),
            1u);
  // Setting the anchor renews the allowance even though the value is the same, so the next
  // configure queues a move again.
  platform.native.set_bar_anchor({0, 0});  // a new placement tries again
  platform.native.bar_configured(bar, Point{0, 40});
  EXPECT_EQ(backend.pump(), 1u);
}

}  // namespace
