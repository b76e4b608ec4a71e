#include "app/platform/strut.hpp"

#include <gtest/gtest.h>

namespace {

using namespace plivor::app::platform;
using plivor::config::BarPosition;

TEST(Struts, StripsBecomeEdgeDistances) {
  const StrutPartial top = strut_for_strip(BarPosition::top, {0, 0, 1920, 40}, 1080);
  EXPECT_EQ(top, (StrutPartial{0, 0, 40, 0, 0, 0, 0, 0, 0, 1919, 0, 0}));
  const StrutPartial bottom = strut_for_strip(BarPosition::bottom, {1920, 1032, 3840, 1080}, 1080);
  EXPECT_EQ(bottom, (StrutPartial{0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 1920, 3839}));
}

TEST(Struts, OtherPanelsNarrowOnlyTheMonitorsTheyCross) {
  const Bounds left{0, 0, 1920, 1080}, right{1920, 0, 3840, 1080};
  const std::vector<StrutPartial> panels = {
      strut_for_strip(BarPosition::top, {0, 0, 1920, 30}, 1080),        // a panel on the left monitor only
      strut_for_strip(BarPosition::bottom, {0, 1050, 3840, 1080}, 1080),  // across both
  };
  EXPECT_EQ(area_left_by_struts(BarPosition::top, left, panels, 1080), (Bounds{0, 30, 1920, 1080}));
  EXPECT_EQ(area_left_by_struts(BarPosition::top, right, panels, 1080), right);
  EXPECT_EQ(area_left_by_struts(BarPosition::bottom, right, panels, 1080), (Bounds{1920, 0, 3840, 1050}));
}

TEST(Struts, TheBarsOwnStripCountsAsFreeWorkArea) {
  const Bounds monitor{0, 0, 1920, 1080};
  // The window manager's work area leaves out our 40 px and another panel's 30 px at the top.
  const Bounds work{0, 40, 1920, 1050};
  const std::vector<StrutPartial> others = {strut_for_strip(BarPosition::top, {0, 0, 1920, 30}, 1080),
                                            strut_for_strip(BarPosition::bottom, {0, 1050, 1920, 1080}, 1080)};
  EXPECT_EQ(work_area_without_own_strip(work, monitor, BarPosition::top, others, 1080), (Bounds{0, 30, 1920, 1050}));
  EXPECT_EQ(work_area_without_own_strip({0, 40, 1920, 1080}, monitor, BarPosition::top, {}, 1080), monitor);
}

}  // namespace
