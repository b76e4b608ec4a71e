// Panels' strips as the window manager reads them (_NET_WM_STRUT_PARTIAL): what a strip of the
// bar is written as, and what the others leave of a monitor's edge. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/platform/geometry.hpp"
#include "core/config/sections.hpp"

namespace plivor::app::platform {

// left, right, top, bottom, left_start_y, left_end_y, right_start_y, right_end_y,
// top_start_x, top_end_x, bottom_start_x, bottom_end_x: distances from the screen's edges.
using StrutPartial = std::array<std::uint32_t, 12>;

// The strut of a strip at the top or bottom of a screen of this size.
StrutPartial strut_for_strip(config::BarPosition edge, const Bounds& strip, std::int32_t screen_height);
// The monitor less what these struts hold on its top or bottom edge.
Bounds area_left_by_struts(config::BarPosition edge, const Bounds& monitor, const std::vector<StrutPartial>& struts,
                           std::int32_t screen_height);

// A monitor's work area as if the bar's own strip (on `edge`) were not there: that edge moves
// back to where the other panels' struts leave it.
Bounds work_area_without_own_strip(const Bounds& work, const Bounds& monitor, config::BarPosition edge,
                                   const std::vector<StrutPartial>& others, std::int32_t screen_height);

}  // namespace plivor::app::platform
