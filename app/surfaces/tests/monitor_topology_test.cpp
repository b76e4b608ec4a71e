// A new inventory or preference over a scripted framework: what is committed, what the windows
// are told, and how a failure at each step of a relocation leaves the shell.
#include "app/surfaces/monitor_topology.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::surfaces {
namespace {

// Sets the bounds and the work area independently. The shared helper gets only the work area, so
// the bounds it filled in are overwritten here.
MonitorInfo display(std::string id, platform::Rect bounds, platform::Rect work, double scale = 1.0, bool primary = false) {
  MonitorInfo m = testing::monitor(std::move(id), work, scale, primary);
  m.x = bounds.x;
  m.y = bounds.y;
  m.width = bounds.w;
  m.height = bounds.h;
  return m;
}

TEST(CarryWorkArea, KeepsTheCommittedInsetsOnTheNewBounds) {
  const MonitorInfo old_record = display("a", {0, 0, 1920, 1080}, {0, 0, 1920, 1040});
  // The old record keeps 40 pixels free at the bottom only. The new record's own work area, which
  // starts at 48, is ignored: 1080 - 40 gives 1040 again.
  EXPECT_EQ(carry_work_area(old_record, display("a", {0, 0, 1920, 1080}, {0, 48, 1920, 992})),
            (platform::Rect{0, 0, 1920, 1040}));
  // The same 40 pixel inset on larger bounds at another origin: 1440 - 40 = 1400.
  EXPECT_EQ(carry_work_area(old_record, display("a", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440})),
            (platform::Rect{1920, 0, 2560, 1400}));
  const MonitorInfo inset = display("a", {0, 0, 1920, 1080}, {100, 0, 1820, 1080});
  // A left inset of 100 does not fit into a width of 50. It is cut to 49 so that one pixel
  // remains: x = 10 + 49 = 59, width 1.
  EXPECT_EQ(carry_work_area(inset, display("a", {10, 0, 50, 1080}, {10, 0, 50, 1080})), (platform::Rect{59, 0, 1, 1080}));
  // Bounds without any size stay empty; the one pixel minimum does not widen them.
  EXPECT_EQ(carry_work_area(inset, display("a", {0, 0, 0, 0}, {0, 0, 0, 0})), (platform::Rect{0, 0, 0, 0}));
}

// Starts each test with display "a" committed and three windows shown. The framework and the
// configuration are declared before the manager because it refers to both: members are built in
// this order and destroyed in reverse.
struct MonitorTopology : ::testing::Test {
  testing::FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  std::shared_ptr<SurfaceManager> manager =
      std::make_shared<SurfaceManager>("t", std::nullopt, fw, [this] { return config; });
  boost::asio::io_context io;
  const MonitorInfo primary = display("a", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true);
  const MonitorInfo second = display("b", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400});

  MonitorTopology() {
    fw.monitors = {primary};
    EXPECT_TRUE(initialize_monitor_selection(*manager));
    for (const char* label : {"bar", "settings", "notifications"}) {
      WindowSpec spec;
      spec.label = label;
      EXPECT_TRUE(fw.build_window(spec));
      EXPECT_TRUE(fw.show(label));
    }
    // Forgets the operations of the set-up, so that the tests look only at what their own calls
    // did.
    fw.operations.clear();
  }

  // Whether the shell was relocated, or the failure.
  std::expected<bool, Error> apply(std::optional<std::vector<MonitorInfo>> inventory, std::string cause = "topology") {
    // Stays empty until the coroutine completes. If the context runs out of work before that, the
    // caller gets the "no answer" failure instead of a stale result.
    std::optional<std::expected<bool, Error>> out;
    boost::asio::co_spawn(io, apply_monitor_topology(*manager, std::move(inventory), std::move(cause)),
                          [&](std::exception_ptr, std::expected<bool, Error> r) { out = std::move(r); });
    // An io_context that ran out of work stays stopped, and run() would return at once. Without
    // the restart a second apply in the same test would never execute its coroutine.
    io.restart();
    io.run();
    return out.value_or(platform::fail("no answer"));
  }
  std::string effective() { return manager->effective_monitor()->id; }
  // Picks the two topology events out of everything sent since the fixture was built, in order.
  // The list grows over a test, so later expectations repeat the earlier events.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : fw.events())
      if (e == "monitors-changed" || e == "surface-context-changed") out.push_back(e);
    return out;
  }
};

TEST_F(MonitorTopology, AnUnmovedMonitorOnlyRecordsTheInventory) {
  logging::ScopedCapture capture;
  // The system work area alone changed: the committed one stays, nothing is told.
  ASSERT_EQ(apply(std::vector{display("a", {0, 0, 1920, 1080}, {0, 48, 1920, 992}, 1.0, true)}), false);
  EXPECT_EQ(manager->effective_monitor()->work_area, (platform::Rect{0, 0, 1920, 1040}));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(capture.events().empty());
  // The same with the preference as cause: one monitors-changed, nothing logged.
  ASSERT_EQ(apply(std::nullopt, "preference"), false) << "not relocated";
  EXPECT_EQ(events(), std::vector<std::string>{"monitors-changed"});
  EXPECT_TRUE(capture.events().empty());
  // A second display and a new label on the first: recorded, told, logged; nothing concealed.
  MonitorInfo renamed = primary;
  renamed.label = "Renamed";
  // This asserts only that the call did not fail, not the bool inside. That nothing was relocated
  // shows in the bar, which is still not concealed below.
  ASSERT_TRUE(apply(std::vector{renamed, second}));
  EXPECT_EQ(events(), (std::vector<std::string>{"monitors-changed", "monitors-changed"}));
  // One entry although monitors-changed was sent twice: the change with the preference as cause is
  // told but not logged.
  EXPECT_EQ(capture.find("plivor::surfaces::monitor", "monitor topology changed without relocating surfaces").size(), 1u);
  EXPECT_FALSE(fw.windows.at("bar").concealed);
  EXPECT_EQ(effective(), "a");
}

TEST_F(MonitorTopology, AMovedMonitorRelocatesTheShellAndTellsEveryWindow) {
  logging::ScopedCapture capture;
  // Bounds and work area stay equal; a different scale factor alone counts as a move.
  MonitorInfo rescaled = primary;
  rescaled.scale_factor = 1.5;
  ASSERT_EQ(apply(std::vector{rescaled}), true) << "relocated";
  EXPECT_EQ(events(), (std::vector<std::string>{"surface-context-changed", "monitors-changed"}));
  EXPECT_EQ(manager->effective_monitor()->scale_factor, 1.5);
  EXPECT_TRUE(fw.windows.at("bar").concealed) << "the bar waits for its next geometry report";
  EXPECT_TRUE(fw.windows.at("notifications").concealed);
  EXPECT_TRUE(fw.windows.at("settings").visible);
  const auto log = fw.log();
  // Gives the index of the first match. An operation that never ran gives the size of the log and
  // so compares as later than all that did, which fails a check that has it on the left.
  auto at = [&](const std::string& op) { return std::find(log.begin(), log.end(), op) - log.begin(); };
  // The windows go out of sight before the old reservation is released, and settings is placed
  // before it is shown, so nobody sees it at the old geometry. Focus comes last because it is
  // meant for the shown window.
  EXPECT_LT(at("conceal:bar"), at("hide:settings"));
  EXPECT_LT(at("hide:settings"), at("conceal:notifications"));
  EXPECT_LT(at("conceal:notifications"), at("appbar:bar"));
  EXPECT_LT(at("appbar:bar"), at("move:settings"));
  EXPECT_LT(at("move:settings"), at("show:settings"));
  EXPECT_LT(at("show:settings"), at("focus:settings"));
  ASSERT_FALSE(fw.appbar_updates.empty());
  EXPECT_FALSE(fw.appbar_updates.back().dock) << "the old reservation is released";
  const auto changed = capture.find("plivor::surfaces::monitor", "effective monitor changed");
  ASSERT_EQ(changed.size(), 1u);
  // The effective display goes: the primary that is left takes over.
  ASSERT_TRUE(apply(std::vector{second, display("c", {0, 0, 800, 640}, {0, 0, 800, 600}, 1.0, true)}));
  EXPECT_EQ(effective(), "c");
  // After the relocation the configured edge is recorded as pending for the bar, which is still
  // concealed at this point.
  EXPECT_EQ(manager->with_state([](SurfaceState& s) { return s.pending_bar_edge; }).value(), config.layout.position);
}

TEST_F(MonitorTopology, AFailureAtEachStepRestoresTheWindows) {
  struct Case {
    // The operation the framework refuses; an "emit:" prefix names an event whose delivery fails.
    std::string failing;
    std::string error;
    bool committed;  // the new selection stays committed
    bool restored;   // the bar was concealed and is shown again
  };
  // Rows follow the order of the steps. The first three fail before the new selection is
  // committed, so the scale stays 1.0; the last four fail after it, so 2.0 is kept although the
  // call reports an error.
  const Case cases[] = {
      {"conceal", "failed to conceal bar before monitor change: conceal failed", false, false},
      {"hide", "failed to conceal settings before monitor change: hide failed", false, true},
      {"appbar",
       "failed to release the previous monitor reservation: failed to schedule the screen reservation update on the main thread",
       false, true},
      {"move", "failed to place settings surface: move failed", true, true},
      {"focus", "failed to refocus settings after monitor change: focus failed", true, true},
      {"emit:surface-context-changed", "failed to refresh surface work-area context: the page is gone", true, true},
      {"emit:monitors-changed", "failed to report effective monitor change: the page is gone", true, true},
  };
  for (const auto& c : cases) {
    // Each round needs this fresh start. A row that fails late leaves scale 2.0 committed, and the
    // same rescaled record would then be no move at all in the next round.
    for (const char* label : {"bar", "settings", "notifications"}) ASSERT_TRUE(fw.show(label));
    ASSERT_TRUE(manager->commit_monitor_selection({primary}, primary));
    fw.failing = {c.failing};
    MonitorInfo rescaled = primary;
    rescaled.scale_factor = 2.0;
    auto applied = apply(std::vector{rescaled});
    ASSERT_FALSE(applied) << c.failing;
    EXPECT_EQ(applied.error().full_text(), c.error);
    EXPECT_EQ(manager->effective_monitor()->scale_factor, c.committed ? 2.0 : 1.0) << c.failing;
    fw.failing.clear();
    // Nothing between apply and this check shows a window, so the restoring happened inside apply,
    // while the failure was still set.
    EXPECT_FALSE(fw.windows.at("bar").concealed) << c.failing;
    // In the first row the bar could not be concealed, so the change ended before settings was
    // touched and there is nothing to restore.
    if (c.restored) {
      EXPECT_TRUE(fw.windows.at("settings").visible) << c.failing;
    }
  }
  // Without a bar nothing is concealed or committed.
  ASSERT_TRUE(fw.destroy("bar"));
  // Display "b" would be a move, so this gets as far as needing the bar. The effective monitor
  // stays "a".
  auto applied = apply(std::vector{second});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), "bar surface is unavailable during monitor change");
  EXPECT_EQ(effective(), "a");
  // The bar is still gone here, yet the error is about the monitors: an empty inventory is refused
  // before the bar is looked up.
  EXPECT_EQ(apply(std::vector<MonitorInfo>{}).error().message(), "no connected monitor is available");
}

}  // namespace
}  // namespace plivor::app::surfaces
