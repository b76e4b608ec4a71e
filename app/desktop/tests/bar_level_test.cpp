/*
 * Runs the scheduling step against a fake framework that records level updates. One test covers
 * which level is chosen and that exactly one update goes to the bar; the other covers a refused
 * request.
 */
#include "app/desktop/bar_level.hpp"

#include <gtest/gtest.h>

#include "app/surfaces/tests/fake_framework.hpp"

namespace plivor::app::desktop {
namespace {

using config::LayoutBehavior;
using platform::WindowLevel;

TEST(BarWindowLevel, SetupSchedulesTheRuleForTheBar) {
  struct Case {
    LayoutBehavior behavior;
    bool yield;
    config::ZOrder z_order;
    bool fullscreen;
    WindowLevel want;
  };
  // With yielding on, a top bar that reserves space gets Panel, and Bottom once something is full
  // screen; with yielding off it gets Top. The autohide row has yielding, a bottom order and full
  // screen all set and still expects Top.
  const Case cases[] = {
      {LayoutBehavior::reserve, true, config::ZOrder::top, false, WindowLevel::Panel},
      {LayoutBehavior::reserve, false, config::ZOrder::top, false, WindowLevel::Top},
      {LayoutBehavior::reserve, true, config::ZOrder::bottom, false, WindowLevel::Bottom},
      {LayoutBehavior::reserve, true, config::ZOrder::top, true, WindowLevel::Bottom},  // yields to full screen
      {LayoutBehavior::autohide, true, config::ZOrder::bottom, true, WindowLevel::Top},
      {LayoutBehavior::floating, true, config::ZOrder::top, false, WindowLevel::Top},
  };
  for (const auto& c : cases) {
    // A new fake for each case, so the count of one update covers this call alone.
    surfaces::testing::FakeFramework framework;
    framework.fullscreen = c.fullscreen;
    auto config = config::PlivorConfig::defaults();
    config.layout.behavior = c.behavior;
    config.layout.yield_to_fullscreen = c.yield;
    config.z_order = c.z_order;
    ASSERT_TRUE(schedule_bar_window_level(framework, config));
    ASSERT_EQ(framework.level_updates.size(), 1u);
    EXPECT_EQ(framework.level_updates[0].first, "bar");
    EXPECT_EQ(framework.level_updates[0].second, c.want) << platform::level_name(framework.level_updates[0].second);
  }
}

TEST(BarWindowLevel, ARefusedHandOverIsSetupsError) {
  surfaces::testing::FakeFramework framework;
  // Makes the fake refuse the level request; the error must reach the caller and no update may be
  // recorded.
  framework.failing.insert("level");
  auto scheduled = schedule_bar_window_level(framework, config::PlivorConfig::defaults());
  ASSERT_FALSE(scheduled);
  EXPECT_NE(scheduled.error().full_text().find("failed to schedule the window-level update"), std::string::npos);
  EXPECT_TRUE(framework.level_updates.empty());
}

}  // namespace
}  // namespace plivor::app::desktop
