/*
 * Feeds hand-made events to on_window_event and checks what follows in the manager's state, the
 * fake framework, the service counters and the captured log. The fixture fills the surface records
 * first, since a cleared record can only be told from an unset one if it held something. Within a
 * test the steps build on each other: state, counters and emitted events carry over, so a
 * reordered or inserted send changes the later counts.
 */
#include "app/desktop/window_events.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/surfaces/tests/fake_framework.hpp"
#include "app/surfaces/tests/poison_lock.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::desktop {
namespace {

using host::WindowEvent;
using host::WindowEventKind;
using surfaces::SurfaceState;

struct WindowEvents : ::testing::Test {
  surfaces::testing::FakeFramework framework;
  // Members are initialised in declaration order: the manager takes the framework and the services
  // take the manager, so each must stand above its user.
  std::shared_ptr<surfaces::SurfaceManager> manager =
      std::make_shared<surfaces::SurfaceManager>("Settings – plivor", std::nullopt, framework, nullptr);
  int resamples = 0, watches = 0;
  std::vector<std::uint64_t> still_waits;
  // The callbacks only count or record, so a test sees that a task was asked for without running
  // it.
  WindowEventServices services{manager, [this] { ++resamples; }, [this] { ++watches; },
                               [this](std::uint64_t moves) { still_waits.push_back(moves); }};
  logging::ScopedCapture capture;

  WindowEvents() {
    // All four windows start visible, which makes the hidden Settings window in the close test a
    // real change.
    for (const char* label : {"bar", "overlay", "settings", "notifications"}) framework.windows[label].visible = true;
    (void)manager->with_state([](SurfaceState& s) {
      s.ready_surfaces = {surfaces::SurfaceKind::bar, surfaces::SurfaceKind::overlay, surfaces::SurfaceKind::settings,
                          surfaces::SurfaceKind::notifications};
      s.settings_group = "bar";
      s.notification_measure = surfaces::NotificationMeasure{platform::SurfaceSize{300, 80}, std::nullopt, 20, 12};
      s.flyout = SurfaceState::Flyout{{"plugin:clock:main", 4}, {}, {}, {}};
      s.tooltip = SurfaceState::Tooltip{"now", 2, {}};
      // An unusual generation, so the 9 found later in focused_at and in the log line can only
      // come from here.
      s.overlay_generation = 9;
    });
  }

  // Returns the event after handling, because the handler writes its close decision into it.
  WindowEvent send(std::string label, WindowEventKind kind, bool focused = false) {
    WindowEvent event{std::move(label), kind, focused};
    on_window_event(services, event);
    return event;
  }
  // Copies the state out under the lock. The result is dereferenced unchecked, so this must not be
  // called once the lock is poisoned.
  SurfaceState state() { return *manager->with_state([](SurfaceState& s) { return s; }); }
};

// A destroyed window leaves the records: each kind clears its own, and only Settings releases the bar.
TEST_F(WindowEvents, DestroyedWindowsClearTheirRecords) {
  send("overlay", WindowEventKind::destroyed);
  auto s = state();
  EXPECT_FALSE(s.flyout);
  EXPECT_FALSE(s.tooltip);
  EXPECT_FALSE(s.ready_surfaces.contains(surfaces::SurfaceKind::overlay));
  // The overlay's end leaves the group Settings holds, and nothing is emitted, because the handler
  // stops before the bar notice for kinds other than Settings.
  EXPECT_EQ(s.settings_group, "bar");
  EXPECT_TRUE(framework.emitted.empty());

  send("notifications", WindowEventKind::destroyed);
  EXPECT_FALSE(state().notification_measure);

  send("settings", WindowEventKind::destroyed);
  s = state();
  EXPECT_FALSE(s.settings_group);
  // Exactly one: the overlay and the notifications destroyed above must not have resampled.
  EXPECT_EQ(resamples, 1);
  ASSERT_EQ(framework.emitted.size(), 1u);
  EXPECT_EQ(framework.emitted[0].event, "settings-open-changed");
  EXPECT_EQ(framework.emitted[0].target, "bar");
  EXPECT_EQ(framework.emitted[0].payload, false);

  // A label of no surface touches nothing.
  send("browser", WindowEventKind::destroyed);
  // Still the one event and one resample of the Settings step, as an unknown label returns before
  // any state is touched.
  EXPECT_EQ(framework.emitted.size(), 1u);
  EXPECT_EQ(resamples, 1);
}

// Each move of Settings starts a wait that knows how many came before it; other windows start none.
TEST_F(WindowEvents, SettingsMovesStartTheSaveOnceStill) {
  send("settings", WindowEventKind::configured);
  send("bar", WindowEventKind::configured);
  send("overlay", WindowEventKind::configured);
  send("settings", WindowEventKind::configured);
  // Four events, but the waits get 1 and 2 rather than 1 and 4: the bar and the overlay do not
  // advance the count.
  EXPECT_EQ(still_waits, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(state().settings_moves, 2u);
}

TEST_F(WindowEvents, SettingsCloseButtonHides) {
  auto event = send("settings", WindowEventKind::close_requested);
  EXPECT_TRUE(event.close_prevented);
  EXPECT_FALSE(framework.windows.at("settings").visible);
  // The window is not destroyed here, so the group is cleared by close_surface and not by the
  // destroy handling.
  EXPECT_FALSE(state().settings_group);
  // Other windows close as the framework closes them.
  EXPECT_FALSE(send("notifications", WindowEventKind::close_requested).close_prevented);
  EXPECT_FALSE(send("bar", WindowEventKind::close_requested).close_prevented);

  // Visible again, so the second close request has a window to hide, and this time the hide fails.
  // The close is still prevented, because that is decided before the hide is tried; the failure
  // only adds a log line.
  framework.windows.at("settings").visible = true;
  framework.failing.insert("hide");
  EXPECT_TRUE(send("settings", WindowEventKind::close_requested).close_prevented);
  EXPECT_EQ(capture.find("plivor", "failed to hide the settings window on close request").size(), 1u);
}

TEST_F(WindowEvents, OverlayFocusAndTheGraceWatch) {
  send("overlay", WindowEventKind::focus_changed, true);
  auto s = state();
  EXPECT_TRUE(s.overlay_focused);
  // Gaining focus stores the overlay generation of that moment, the fixture's 9.
  EXPECT_EQ(s.focused_at, 9u);
  ASSERT_EQ(capture.find("plivor::surfaces::focus", "overlay gained focus").size(), 1u);
  EXPECT_EQ(capture.find("plivor::surfaces::focus", "overlay gained focus")[0].fields.dump(), R"({"generation":9})");
  EXPECT_EQ(watches, 0);

  send("overlay", WindowEventKind::focus_changed, false);
  EXPECT_FALSE(state().overlay_focused);
  EXPECT_EQ(watches, 1);
  // Focus of the other windows is not the overlay's business.
  send("bar", WindowEventKind::focus_changed, false);
  // Settings gains the focus here; a loss would enter the branch that saves its geometry.
  send("settings", WindowEventKind::focus_changed, true);
  EXPECT_EQ(watches, 1);
  EXPECT_FALSE(state().overlay_focused);
}

TEST_F(WindowEvents, PoisonedLockAndDragLines) {
  // Five events with two drag_over among them leave three lines, in the order enter, drop, leave,
  // so index 2 is the leave.
  for (auto kind : {WindowEventKind::drag_enter, WindowEventKind::drag_over, WindowEventKind::drag_over,
                    WindowEventKind::drag_drop, WindowEventKind::drag_leave})
    send("bar", kind);
  const auto drags = capture.find("plivor", "drag-drop window event");
  ASSERT_EQ(drags.size(), 3u);  // moves are not logged
  EXPECT_EQ(drags[0].fields.dump(), R"x({"surface":"bar","event":"DragDrop(Enter)"})x");
  EXPECT_EQ(drags[2].fields.dump(), R"x({"surface":"bar","event":"DragDrop(Leave)"})x");

  // From here with_state yields no result. The destroy handling must log that and return before
  // the resample and the bar notice, hence the zero count and the empty list.
  surfaces::testing::poison_lifecycle_lock(*manager);
  send("settings", WindowEventKind::destroyed);
  EXPECT_EQ(capture.find("plivor::surfaces", "surface lifecycle lock poisoned after destroy").size(), 1u);
  EXPECT_EQ(resamples, 0);
  EXPECT_TRUE(framework.emitted.empty());
  send("overlay", WindowEventKind::focus_changed, false);
  const auto focus = capture.find("plivor::surfaces::focus",
                                  "failed to dismiss the overlay after focus moved away; press Escape to close it");
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_EQ(focus[0].fields.dump(), R"({"error":"surface lifecycle lock poisoned"})");
  // No watch starts when the loss of focus could not be recorded.
  EXPECT_EQ(watches, 0);
}

}  // namespace
}  // namespace plivor::app::desktop
