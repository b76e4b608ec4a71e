#include "app/platform/window_level.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/platform/input_shape.hpp"
#include "app/platform/tests/fake_platform.hpp"
#include "core/logging/capture.hpp"

namespace {

using namespace plivor::app::platform;
using plivor::config::LayoutBehavior;
using plivor::config::PlivorConfig;
using plivor::config::ZOrder;
namespace logging = plivor::logging;

TEST(WindowLevel, OneRuleOverConfigurationAndFullScreen) {
  struct Row {
    LayoutBehavior behavior;
    bool yield;
    ZOrder z;
    bool fullscreen;
    WindowLevel level;
  };
  const Row rows[] = {
      {LayoutBehavior::reserve, true, ZOrder::top, false, WindowLevel::Panel},
      {LayoutBehavior::reserve, true, ZOrder::top, true, WindowLevel::Bottom},
      {LayoutBehavior::reserve, false, ZOrder::top, true, WindowLevel::Top},
      {LayoutBehavior::autohide, true, ZOrder::bottom, false, WindowLevel::Top},
      {LayoutBehavior::autohide, true, ZOrder::top, true, WindowLevel::Top},
      {LayoutBehavior::floating, true, ZOrder::bottom, false, WindowLevel::Bottom},
      {LayoutBehavior::floating, false, ZOrder::top, false, WindowLevel::Top},
      {LayoutBehavior::floating, true, ZOrder::top, true, WindowLevel::Top},
      {LayoutBehavior::reserve, true, ZOrder::bottom, false, WindowLevel::Bottom},
      // The first row that applies wins: the bottom order before the yield rows, autohide before it.
      {LayoutBehavior::reserve, false, ZOrder::bottom, false, WindowLevel::Bottom},
      {LayoutBehavior::reserve, false, ZOrder::bottom, true, WindowLevel::Bottom},
      {LayoutBehavior::floating, true, ZOrder::bottom, true, WindowLevel::Bottom},
      {LayoutBehavior::autohide, false, ZOrder::bottom, true, WindowLevel::Top},
      {LayoutBehavior::floating, false, ZOrder::top, true, WindowLevel::Top},
      {LayoutBehavior::reserve, false, ZOrder::top, false, WindowLevel::Top},
  };
  for (const Row& row : rows) {
    PlivorConfig config;
    config.layout.behavior = row.behavior;
    config.layout.yield_to_fullscreen = row.yield;
    config.z_order = row.z;
    EXPECT_EQ(choose_window_level(config, row.fullscreen), row.level)
        << static_cast<int>(row.behavior) << row.yield << static_cast<int>(row.z) << row.fullscreen;
  }
  EXPECT_EQ(level_name(WindowLevel::Panel), "Panel");
}

class Levels : public ::testing::Test {
 protected:
  fakes::FakeBackend backend;
  InputShaping shaping{backend};
  WindowLevels levels{backend, shaping};
  NativeWindow bar = backend.add_window("bar");
};

TEST_F(Levels, EveryApplicationClearsAndSetsAgain) {
  ASSERT_TRUE(levels.schedule_window_level_update("bar", WindowLevel::Panel));  // runs at once here
  ASSERT_TRUE(levels.schedule_window_level_update("bar", WindowLevel::Panel));
  ASSERT_TRUE(levels.schedule_window_level_update("bar", WindowLevel::Bottom));
  EXPECT_EQ(backend.calls(), (std::vector<std::string>{"clear_above", "clear_below", "set_above", "clear_above",
                                                       "clear_below", "set_above", "clear_above", "clear_below",
                                                       "set_below"}));
  EXPECT_TRUE(backend.window(bar).below);
  EXPECT_FALSE(backend.window(bar).above);
}

TEST_F(Levels, AFailedClearStopsTheStepsButStillRefreshes) {
  logging::ScopedCapture capture;
  backend.fail_next("clear_above", "no window manager");
  backend.fail_next("cursor", "no pointer");
  levels.apply_window_level("bar", WindowLevel::Top);
  EXPECT_TRUE(backend.calls().empty());
  auto failed = capture.find(std::string(window_target),
                             "failed to apply the window level; stacking may remain stale until the next "
                             "window-level update");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].fields.dump(), R"({"error":"failed to clear always-on-top","level":"Top"})");
  EXPECT_EQ(capture.find(std::string(window_target),
                         "failed to refresh input routing after a window-level update; pointer input may be "
                         "routed incorrectly until the next mouse event")
                .size(),
            1u);
}

TEST_F(Levels, FromAnotherThreadTheRequestWaitsForTheLoop) {
  std::thread([&] { EXPECT_TRUE(levels.schedule_window_level_update("bar", WindowLevel::Top)); }).join();
  EXPECT_TRUE(backend.calls().empty());
  EXPECT_EQ(backend.pump(), 1u);
  EXPECT_TRUE(backend.window(bar).above);
  backend.refuse_posts(true);
  std::thread([&] {
    auto refused = levels.schedule_window_level_update("bar", WindowLevel::Top);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "failed to schedule the window-level update");
  }).join();
}

}  // namespace
