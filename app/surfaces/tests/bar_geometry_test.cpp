#include "app/surfaces/bar_geometry.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "app/surfaces/tests/virtual_time.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::surfaces {
namespace {

using namespace std::chrono_literals;
using config::BarPosition;
using config::LayoutBehavior;
using platform::Rect;

struct BarGeometry : ::testing::Test {
  testing::FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  boost::asio::io_context io;
  testing::VirtualTime clock{io};
  std::shared_ptr<SurfaceManager> manager =
      std::make_shared<SurfaceManager>("t", std::nullopt, fw, [this] { return config; }, SurfaceHooks{.clock = clock.clock()});
  std::vector<std::expected<void, std::string>> answers;

  void SetUp() override { use_monitor({0, 0, 1920, 1040}, 1.0); }

  void use_monitor(Rect work, double scale) {
    fw.monitors = {testing::monitor("m", work, scale, true)};
    ASSERT_TRUE(initialize_monitor_selection(*manager));
    WindowSpec bar;
    bar.label = "bar";
    ASSERT_TRUE(fw.build_window(bar));
    fw.operations.clear();
  }

  // Starts one report; it runs until its first pause.
  void report(std::string position, Rect rect, platform::SurfaceSize surface, std::optional<Rect> extent = std::nullopt) {
    boost::asio::co_spawn(io, set_bar_geometry(manager, "bar", BarGeometryReport{std::move(position), rect, surface, extent}),
                          [this](std::exception_ptr, std::expected<void, std::string> r) { answers.push_back(std::move(r)); });
    io.restart();
    io.poll();
  }

  SurfaceState state() { return *manager->with_state([](SurfaceState& s) { return s; }); }

  void arm_move(BarPosition edge) {
    config.layout.position = edge;
    ASSERT_TRUE(manager->with_state([edge](SurfaceState& s) {
      s.pending_bar_edge = edge;
      ++s.bar_edge_epoch;
    }));
  }
};

TEST_F(BarGeometry, RefusedAndStaleReportsTouchNothing) {
  struct Case {
    std::string position;
    platform::SurfaceSize surface;
    std::string answer;  // empty: null
  };
  const std::vector<Case> cases{
      {"Top", {100, 40}, R"(unknown bar position "Top"; expected "top" or "bottom")"},
      {"left", {100, 40}, R"(unknown bar position "left"; expected "top" or "bottom")"},
      {"top", {0, 99999}, ""},  // made for an edge no longer configured: ignored before the range check
      {"bottom", {0, 40}, "surface size must be between 1 and 16384 CSS pixels"},
      {"bottom", {16385, 40}, "surface size must be between 1 and 16384 CSS pixels"},
  };
  logging::ScopedCapture capture;
  for (const auto& c : cases) {
    answers.clear();
    report(c.position, {0, 0, 100, 40}, c.surface);
    ASSERT_EQ(answers.size(), 1u) << c.position;
    if (c.answer.empty()) EXPECT_TRUE(answers[0]) << c.position;
    else EXPECT_EQ(answers[0].error(), c.answer);
  }
  EXPECT_TRUE(fw.log().empty());
  EXPECT_FALSE(state().bar_rect);
  EXPECT_EQ(capture.find("plivor::commands::bar_geometry", "ignored stale bar geometry after edge change").size(), 1u);
  clock.advance(1s);
  EXPECT_TRUE(fw.appbar_updates.empty());
}

TEST_F(BarGeometry, PlacesTheBarCentredAtItsEdgeInPhysicalPixels) {
  use_monitor({0, 0, 1920, 1040}, 1.5);
  logging::ScopedCapture capture;
  report("bottom", {10, 2, 400, 30}, {1000, 41});
  ASSERT_TRUE(answers.at(0));
  const SurfaceState s = state();
  EXPECT_EQ(s.bar_rect, (Rect{210, 978, 1500, 62}));  // 41 × 1.5 = 61.5 rounds up
  EXPECT_EQ(s.bar_dock_rect, (Rect{225, 981, 600, 45}));
  EXPECT_EQ(fw.log(), (std::vector<std::string>{"resize:bar", "move:bar", "move:bar"}));
  EXPECT_EQ(fw.windows["bar"].width, 1500u);
  EXPECT_EQ(fw.windows["bar"].position, (platform::Point{210, 978}));
  const auto resized = capture.find("plivor::surfaces::bar", "bar surface resized to content");
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].level, logging::Level::debug);  // it follows every content change

  // The same report again moves nothing and logs nothing.
  fw.operations.clear();
  report("bottom", {10, 2, 400, 30}, {1000, 41});
  EXPECT_TRUE(fw.log().empty());
  EXPECT_EQ(capture.find("plivor::surfaces::bar", "bar surface resized to content").size(), 1u);

  // A dock without width leaves no dock rectangle; a work area narrower than the bar gives its width.
  report("bottom", {0, 0, 0, 30}, {16384, 41});
  EXPECT_FALSE(state().bar_dock_rect);
  EXPECT_EQ(state().bar_rect, (Rect{0, 978, 1920, 62}));
}

// Two reports whose main-thread work runs in the opposite order still leave the window as the
// newer one says: a bar left at the page's first, taller frame covered the desktop under it.
TEST_F(BarGeometry, ReportsPlacedOutOfOrderEndAtTheNewest) {
  fw.main_thread = false;
  fw.queue_posts = true;
  report("bottom", {0, 0, 1000, 52}, {1000, 256});
  report("bottom", {0, 0, 1000, 52}, {1000, 52});
  {
    std::lock_guard lock(fw.mutex);
    ASSERT_EQ(fw.queued.size(), 2u);
    std::swap(fw.queued[0], fw.queued[1]);
  }
  for (int i = 0; i < 10 && fw.drain() > 0; ++i) {
    io.restart();
    io.poll();
  }
  EXPECT_EQ(fw.windows["bar"].height, 52u);
  EXPECT_EQ(fw.windows["bar"].position, (platform::Point{460, 988}));
  EXPECT_EQ(state().bar_rect, (Rect{460, 988, 1000, 52}));
}

TEST_F(BarGeometry, AutohideOffsetAndEmptyWorkArea) {
  config.layout.position = BarPosition::top;
  config.layout.behavior = LayoutBehavior::autohide;
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) {
    s.revealed = false;
    s.visible_height = 2;
  }));
  report("top", {0, 0, 800, 48}, {800, 48});
  EXPECT_EQ(state().autohide_offset, 46u);
  EXPECT_EQ(fw.windows["bar"].position, (platform::Point{560, -46}));
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.settings_group = "bar"; }));
  report("top", {0, 0, 800, 48}, {800, 49});
  EXPECT_EQ(state().autohide_offset, 0u);

  fw.operations.clear();
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.effective_work_area = Rect{0, 0, 0, 1040}; }));
  report("top", {0, 0, 800, 48}, {700, 48});
  EXPECT_EQ(answers.back().error(), "the work area of the effective monitor is empty");
  EXPECT_TRUE(fw.log().empty());
}

// The window spans the work area and may be taller than the bar: autohide pushes the drawn
// part past the edge, and what keeps clear of the bar keeps clear of that part only.
TEST_F(BarGeometry, AWindowLargerThanTheBarHidesAndPlacesByWhereTheBarIsDrawn) {
  config.layout.behavior = LayoutBehavior::autohide;
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) {
    s.revealed = false;
    s.visible_height = 2;
  }));
  // A bottom bar of 48 drawn in a window of 120: its top edge 72 below the window's top.
  report("bottom", {660, 72, 600, 38}, {1920, 120}, Rect{660, 62, 600, 48});
  ASSERT_TRUE(answers.at(0));
  EXPECT_EQ(state().bar_rect, (Rect{0, 920, 1920, 120}));
  EXPECT_EQ(state().bar_extent, (Rect{660, 982, 600, 48}));
  EXPECT_EQ(state().autohide_offset, 96u);  // to 2 px above the monitor's bottom, 1080
  EXPECT_EQ(fw.windows["bar"].position, (platform::Point{0, 1016}));
  // The bar grows inside the same window: the window stays, pushed further so only 2 px show.
  fw.operations.clear();
  report("bottom", {660, 32, 600, 78}, {1920, 120}, Rect{660, 22, 600, 88});
  EXPECT_EQ(state().autohide_offset, 136u);
  EXPECT_EQ(fw.windows["bar"].position, (platform::Point{0, 1056}));
  EXPECT_EQ(std::ranges::count(fw.log(), std::string("resize:bar")), 1);
  // Revealed, the same report moves nothing.
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.revealed = true; }));
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.autohide_offset = 0; }));
  report("bottom", {660, 32, 600, 78}, {1920, 120}, Rect{660, 30, 600, 80});
  fw.operations.clear();
  report("bottom", {660, 32, 600, 78}, {1920, 120}, Rect{660, 22, 600, 88});
  EXPECT_TRUE(fw.log().empty());
  EXPECT_EQ(state().bar_extent, (Rect{660, 942, 600, 88}));
}

TEST_F(BarGeometry, TheReservationSettles150msAfterTheLastOfThreeReports) {
  report("bottom", {0, 0, 800, 40}, {800, 40});
  clock.advance(100ms);
  report("bottom", {0, 0, 810, 40}, {810, 40});
  clock.advance(100ms);
  report("bottom", {0, 0, 820, 40}, {820, 40});
  clock.advance(149ms);
  EXPECT_TRUE(fw.appbar_updates.empty());
  clock.advance(1ms);
  ASSERT_EQ(fw.appbar_updates.size(), 1u);
  ASSERT_TRUE(fw.appbar_updates[0].dock);
  EXPECT_EQ(fw.appbar_updates[0].dock->rect.w, 820u);
  EXPECT_EQ(fw.appbar_updates[0].dock->edge, BarPosition::bottom);
  EXPECT_EQ(fw.appbar_updates[0].position, (platform::Point{550, 1000}));
  clock.advance(1s);
  EXPECT_EQ(fw.appbar_updates.size(), 1u);

  // Floating: the settled update releases the reservation.
  config.layout.behavior = LayoutBehavior::floating;
  report("bottom", {0, 0, 820, 40}, {820, 40});
  clock.advance(150ms);
  ASSERT_EQ(fw.appbar_updates.size(), 2u);
  EXPECT_FALSE(fw.appbar_updates[1].dock);
}

// The settled reservation waits for the main thread, which the exit holds: it runs as one of the
// owner's tasks, so the owner's stop ends it rather than waiting for it.
TEST_F(BarGeometry, TheSettledReservationIsATaskTheOwnersStopEnds) {
  boost::asio::cancellation_signal stop;
  std::size_t spawned = 0;
  const auto spawn = [&](boost::asio::awaitable<void> task) {
    ++spawned;
    boost::asio::co_spawn(io, std::move(task), boost::asio::bind_cancellation_slot(stop.slot(), boost::asio::detached));
  };
  manager = std::make_shared<SurfaceManager>("t", std::nullopt, fw, [this] { return config; },
                                             SurfaceHooks{.spawn = spawn, .clock = clock.clock()});
  ASSERT_TRUE(initialize_monitor_selection(*manager));
  report("bottom", {0, 0, 800, 40}, {800, 40});
  EXPECT_EQ(spawned, 1u);
  stop.emit(boost::asio::cancellation_type::terminal);
  clock.advance(1s);
  EXPECT_TRUE(fw.appbar_updates.empty());
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(BarGeometry, TheNewestReportSettlesEvenWhenAnOlderOnesPlacementFinishesLast) {
  // The first report resizes the window and waits for the main thread; the second, measured in
  // the resized window, changes no frame and goes straight on.
  fw.main_thread = false;
  fw.queue_posts = true;
  report("bottom", {0, 204, 1920, 52}, {1920, 52});
  report("bottom", {0, 0, 1920, 52}, {1920, 52});
  fw.queue_posts = false;
  fw.drain();
  io.restart();
  io.poll();
  clock.advance(1s);
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_EQ(fw.appbar_updates.size(), 1u);
  ASSERT_TRUE(fw.appbar_updates[0].dock);
  EXPECT_EQ(fw.appbar_updates[0].dock->rect, (Rect{0, 0, 1920, 52}));
}

TEST_F(BarGeometry, OnlyTheNewestTicketRevealsTheMovedBar) {
  arm_move(BarPosition::top);
  report("top", {0, 0, 800, 40}, {800, 40});
  report("top", {0, 0, 800, 40}, {900, 40});
  EXPECT_EQ(fw.log(), (std::vector<std::string>{"conceal:bar", "conceal:bar"}));
  EXPECT_TRUE(answers.empty());
  clock.advance(20ms);  // both place and reserve at once
  EXPECT_EQ(fw.appbar_updates.size(), 2u);
  clock.advance(20ms);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0] && answers[1]);
  const auto log = fw.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "show:bar"), 1);
  EXPECT_EQ(log.back(), "show:bar");
  EXPECT_FALSE(state().pending_bar_edge);
  EXPECT_EQ(state().bar_rect->w, 900u);
  clock.advance(1s);
  EXPECT_EQ(fw.appbar_updates.size(), 2u);  // no settled update follows a move
}

TEST_F(BarGeometry, AFailedMoveStaysArmedAndAFailedRevealRearms) {
  arm_move(BarPosition::bottom);
  const std::uint64_t epoch = state().bar_edge_epoch;
  report("bottom", {0, 0, 800, 40}, {0, 40});
  clock.advance(20ms);
  EXPECT_TRUE(answers.empty());  // the second wait runs after a failure too
  clock.advance(20ms);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error(), "surface size must be between 1 and 16384 CSS pixels");
  EXPECT_TRUE(fw.windows["bar"].concealed);
  EXPECT_EQ(state().pending_bar_edge, BarPosition::bottom);

  fw.failing = {"show"};
  report("bottom", {0, 0, 800, 40}, {800, 40});
  clock.advance(40ms);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].error(), "failed to restore bar visibility: failed to show surface window: show failed");
  EXPECT_EQ(state().pending_bar_edge, BarPosition::bottom);
  EXPECT_EQ(state().bar_edge_epoch, epoch + 3);  // two tickets, one re-arm

  fw.failing.clear();
  report("bottom", {0, 0, 800, 40}, {800, 40});
  clock.advance(40ms);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[2]);
  EXPECT_FALSE(fw.windows["bar"].concealed);
  EXPECT_FALSE(state().pending_bar_edge);
}

TEST_F(BarGeometry, AConcealThatFailsOnlyWarns) {
  arm_move(BarPosition::bottom);
  fw.failing = {"conceal"};
  logging::ScopedCapture capture;
  report("bottom", {0, 0, 800, 40}, {800, 40});
  ASSERT_EQ(answers.size(), 1u);  // no waits
  EXPECT_TRUE(answers[0]);
  EXPECT_EQ(capture.find("plivor::commands::bar_geometry", "failed to conceal bar before moving edge").size(), 1u);
  EXPECT_FALSE(state().pending_bar_edge);  // finished, nothing to reveal
  const auto log = fw.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "show:bar"), 0);
}

}  // namespace
}  // namespace plivor::app::surfaces
