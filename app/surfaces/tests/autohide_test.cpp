// The autohiding bar on a virtual clock: the checks of `set_bar_revealed`, the hidden offset and
// the eased frames of its animation, and a newer request ending an older animation.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/commands/tests/call_now.hpp"
#include "app/surfaces/bar.hpp"
#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "app/surfaces/tests/virtual_time.hpp"

namespace plivor::app::surfaces {
namespace {

using namespace std::chrono_literals;

// Wires a real SurfaceManager to a fake framework, a virtual clock and a local io_context, so a
// test sends `set_bar_revealed` through the dispatcher and then reads the window's position or the
// stored state. Animation tasks go through the spawn hook onto `io` and pause on the clock, so
// frames after the first come only when a test advances it. The bar rectangle starts out unset,
// and a test that expects movement must call `settle_bar` first.
struct Autohide : ::testing::Test {
  testing::FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  boost::asio::io_context io;
  testing::VirtualTime clock{io};
  // Built after `config`, `io` and `clock`, which its hooks use. The configuration is read through
  // the lambda at each call, so a test can change `config` between requests.
  std::shared_ptr<SurfaceManager> manager = std::make_shared<SurfaceManager>(
      "t", std::nullopt, fw, [this] { return config; },
      SurfaceHooks{.spawn = [this](boost::asio::awaitable<void> task) { boost::asio::co_spawn(io, std::move(task), boost::asio::detached); },
                   .clock = clock.clock()});
  host::StateRegistry state;
  commands::Dispatcher dispatcher{{}};

  Autohide() {
    config.layout.behavior = config::LayoutBehavior::autohide;
    fw.monitors = {testing::monitor("m", {0, 0, 1920, 1040}, 1.5, true)};  // bounds 1920 x 1080
    fw.scale = 1.5;
    EXPECT_TRUE(initialize_monitor_selection(*manager));
    WindowSpec bar;
    bar.label = "bar";
    EXPECT_TRUE(fw.build_window(bar));
    // Drops the record of the setup's own window build, so an empty log later means the request
    // itself touched no window.
    fw.operations.clear();
    state.manage(manager);
    bind_autohide_commands(dispatcher);
  }
  // Stands in for a geometry report by storing the window rectangle alone; the drawn extent stays
  // unset.
  void settle_bar(platform::Rect frame) {
    ASSERT_TRUE(manager->with_state([&](SurfaceState& s) { s.bar_rect = frame; }));
  }
  commands::CommandResult reveal(bool revealed, std::uint32_t duration, std::uint32_t height = 8, std::string caller = "bar") {
    auto answer = commands::testing::call_now(
        dispatcher, state, caller, "set_bar_revealed",
        {{"revealed", revealed}, {"durationMs", duration}, {"visibleHeight", height}});
    // An io_context that ran out of work stays stopped, and poll would return at once without the
    // restart. Polling runs a newly spawned animation up to its first pause.
    io.restart();
    io.poll();
    return answer;
  }
  std::int32_t bar_y() { return fw.windows.at("bar").position.y; }
  std::uint32_t offset() { return *manager->with_state([](SurfaceState& s) { return s.autohide_offset; }); }
};

TEST(AutohideFrames, EaseOutAndEndExactlyOnTheTarget) {
  // The values fit 1 - (1 - t)^3: at 16 of 180 ms that is about 0.244, and 0.244 × 36 = 8.8 rounds
  // to 9. Past the duration the offset stays at the target.
  const std::pair<std::uint64_t, std::uint32_t> hide[] = {{0, 0}, {16, 9}, {32, 16}, {48, 22}, {179, 36}, {180, 36}, {900, 36}};
  for (const auto& [elapsed, value] : hide) EXPECT_EQ(autohide_frame_offset(0, 36, elapsed, 180), value) << elapsed;
  EXPECT_EQ(autohide_frame_offset(36, 0, 16, 180), 27u);  // revealing runs the other way
  // A zero duration must give the target without dividing by it.
  EXPECT_EQ(autohide_frame_offset(5, 5, 0, 0), 5u);
}

TEST_F(Autohide, TheChecksComeInOrderAndChangeNothing) {
  // This call breaks all three rules and each following one mends the first still broken, so the
  // messages prove the order: caller, duration, height.
  EXPECT_EQ(reveal(false, 2001, 0, "overlay").error(), "autohide state can only originate from the bar surface");
  EXPECT_EQ(reveal(false, 2001, 0).error(), "autohide duration must not exceed 2000 ms");
  EXPECT_EQ(reveal(false, 0, 0).error(), "autohide visible height must be between 1 and 64 pixels");
  EXPECT_EQ(reveal(false, 0, 65).error(), "autohide visible height must be between 1 and 64 pixels");
  EXPECT_EQ(*manager->with_state([](SurfaceState& s) { return s.autohide_generation; }), 0u);
  for (std::uint32_t height : {1u, 64u}) EXPECT_TRUE(reveal(false, 2000, height));
  fw.failing = {"scale"};
  EXPECT_EQ(reveal(false, 0).error(), "failed to read bar scale factor: no scale for `bar`");
  fw.failing.clear();
  // Before the bar's first geometry report the state is stored and nothing moves.
  EXPECT_TRUE(fw.log().empty());
  // Two accepted requests make generation 2. The height is still 64, not the 8 of the call whose
  // scale read failed, so that failure came before anything was stored.
  const auto stored = *manager->with_state([](SurfaceState& s) { return s; });
  EXPECT_FALSE(stored.revealed);
  EXPECT_EQ(stored.visible_height, 64u);
  EXPECT_EQ(stored.autohide_generation, 2u);
}

TEST_F(Autohide, HidesInEasedFramesAndANewerRequestTakesOver) {
  settle_bar({0, 1032, 1920, 48});
  ASSERT_TRUE(reveal(false, 180));
  std::vector<std::int32_t> ys{bar_y()};
  for (int frame = 0; frame < 3; ++frame) {
    clock.advance(16ms);
    ys.push_back(bar_y());
  }
  // 1032 plus the eased offsets 0, 9, 16 and 22.
  EXPECT_EQ(ys, (std::vector<std::int32_t>{1032, 1041, 1048, 1054}));
  clock.advance(200ms);
  // The 8 visible pixels at scale 1.5 are 12 physical ones, so the 48 pixel bar moves by 36, and
  // 1080 - 1068 = 12.
  EXPECT_EQ(bar_y(), 1068) << "12 pixels stay on the display";
  EXPECT_EQ(offset(), 36u);
  // A reveal during a hide: the hide ends before its next frame, the reveal starts where it was.
  ASSERT_TRUE(reveal(false, 0));
  ASSERT_TRUE(reveal(true, 0));
  EXPECT_EQ(bar_y(), 1032);
  ASSERT_TRUE(reveal(false, 180));
  clock.advance(32ms);
  const std::uint32_t reached = offset();
  ASSERT_TRUE(reveal(true, 180));
  // No time has passed since the reveal began, so a start from either end of the travel would show
  // here as a jump.
  EXPECT_EQ(offset(), reached);
  clock.advance(400ms);
  EXPECT_EQ(offset(), 0u);
  EXPECT_EQ(bar_y(), 1032);
  EXPECT_EQ(clock.pending(), 0u) << "both animations ended";
}

TEST_F(Autohide, OnlyAnAutohidingBarWithoutSettingsHides) {
  settle_bar({0, 0, 1920, 48});
  config.layout.position = config::BarPosition::top;
  ASSERT_TRUE(reveal(false, 0));
  // At the top edge the same offset of 36 is subtracted from y.
  EXPECT_EQ(bar_y(), -36);
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.settings_group = "bar"; }));
  ASSERT_TRUE(reveal(false, 0));
  EXPECT_EQ(bar_y(), 0) << "settings open: the bar stays";
  // The request is still recorded as hidden although open settings keep the offset at 0.
  EXPECT_FALSE(manager->with_state([](SurfaceState& s) { return s.revealed; }).value());
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.settings_group.reset(); }));
  config.layout.behavior = config::LayoutBehavior::reserve;
  ASSERT_TRUE(reveal(false, 0));
  EXPECT_EQ(bar_y(), 0);
  // Without autohide the request to hide is stored as revealed.
  EXPECT_TRUE(manager->with_state([](SurfaceState& s) { return s.revealed; }).value());
  // A bar already within the strip of the edge stays fully shown.
  config.layout.behavior = config::LayoutBehavior::autohide;
  // 10 pixels are fewer than the 12 of the strip, so the offset must stop at 0 rather than wrap
  // below it.
  settle_bar({0, 0, 1920, 10});
  ASSERT_TRUE(reveal(false, 0));
  EXPECT_EQ(bar_y(), 0);
  fw.failing = {"move"};
  // The move is attempted even though the bar is already at offset 0, and with no duration its
  // failure reaches the caller.
  EXPECT_EQ(reveal(true, 0).error(), "move failed");
}

}  // namespace
}  // namespace plivor::app::surfaces
