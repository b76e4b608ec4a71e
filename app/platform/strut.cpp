/*
 * Turns a panel strip into strut numbers, and strut numbers back into the free part of a monitor.
 * The work-area correction builds on that second step. `Bounds` excludes its right and bottom
 * edges, while strut columns include their last one.
 */
#include "app/platform/strut.hpp"

#include <algorithm>

namespace plivor::app::platform {

StrutPartial strut_for_strip(config::BarPosition edge, const Bounds& strip, std::int32_t screen_height) {
  StrutPartial s{};
  if (strip.right <= strip.left || strip.bottom <= strip.top) return s;
  const auto start = static_cast<std::uint32_t>(std::max(0, strip.left));
  // Inclusive last column: a strip from 0 to 1920 ends at 1919.
  const auto end = static_cast<std::uint32_t>(std::max(0, strip.right - 1));
  if (edge == config::BarPosition::top) {
    s[2] = static_cast<std::uint32_t>(std::max(0, strip.bottom));
    s[8] = start;
    s[9] = end;
  } else {
    // Depth counts from the screen's bottom, not the monitor's: height 1440 with strip top 1040
    // gives 400.
    s[3] = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{screen_height} - strip.top));
    s[10] = start;
    s[11] = end;
  }
  return s;
}

Bounds area_left_by_struts(config::BarPosition edge, const Bounds& monitor, const std::vector<StrutPartial>& struts,
                           std::int32_t screen_height) {
  Bounds area = monitor;
  for (const StrutPartial& s : struts) {
    if (edge == config::BarPosition::top) {
      if (s[2] == 0) continue;
      // The strip spans x from start to end inclusive; it must cross the monitor's columns.
      if (std::int64_t{s[8]} >= monitor.right || std::int64_t{s[9]} < monitor.left) continue;
      const std::int64_t bottom = s[2];
      // The deepest strut wins, and the clamp keeps the area from inverting. A depth of 30 leaves
      // a monitor whose top is 1080 unchanged.
      if (bottom > area.top) area.top = static_cast<std::int32_t>(std::min<std::int64_t>(bottom, area.bottom));
    } else {
      if (s[3] == 0) continue;
      if (std::int64_t{s[10]} >= monitor.right || std::int64_t{s[11]} < monitor.left) continue;
      const std::int64_t top = std::int64_t{screen_height} - s[3];
      if (top < area.bottom) area.bottom = static_cast<std::int32_t>(std::max<std::int64_t>(top, area.top));
    }
  }
  return area;
}

Bounds work_area_without_own_strip(const Bounds& work, const Bounds& monitor, config::BarPosition edge,
                                   const std::vector<StrutPartial>& others, std::int32_t screen_height) {
  Bounds out = work;
  const Bounds left = area_left_by_struts(edge, monitor, others, screen_height);
  // The edge only moves outward: work top 70 becomes 30 when the others leave 30, but stays 70
  // when they leave 90.
  if (edge == config::BarPosition::top) out.top = std::min(work.top, left.top);
  else out.bottom = std::max(work.bottom, left.bottom);
  return out;
}

}  // namespace plivor::app::platform
