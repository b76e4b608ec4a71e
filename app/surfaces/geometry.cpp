/*
 * Converts between CSS and physical pixels and places rectangles inside an area of the screen.
 * Positions are worked out in 64 bits, so that sums of an origin and an extent cannot overflow,
 * and are narrowed to the rectangle's 32-bit fields at the end. Mapping a trigger joins the two
 * halves: the manager supplies scale and origin, and the pure arithmetic does the rest.
 */
#include "app/surfaces/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/surfaces/surface_manager.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::saturate_i32;

std::int32_t scale_offset(std::int32_t value, double scale) { return saturate_i32(std::round(value * scale)); }

std::uint32_t scale_extent(std::uint32_t value, double scale) {
  const double v = std::round(value * scale);
  // Written as a negation so that NaN also ends here. Both bounds must be checked before the cast,
  // which is undefined for a value out of range. A width of 1 at scale 0.25 rounds to 0 and
  // becomes 1.
  if (!(v >= 1.0)) return 1;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The scale must not be zero. For example, 110 with origin 10 at scale 1.25 gives 80.
double to_css(std::int64_t value, std::int64_t origin, double scale) {
  return static_cast<double>(value - origin) / scale;
}

// In a 1920x1080 area at 0,0, a 400x300 block aligned to the end with inset 8 gets x = 1512. Going
// upward, y starts at 772; an anchor at x 1700, y 1040, 100 wide, with gap 8 lifts it to 732.
Rect place_rect_beside_anchor(const Rect& area, std::uint32_t width, std::uint32_t height, Align align, bool upward,
                              std::uint32_t inset, const std::optional<Rect>& anchor, std::uint32_t gap) {
  // Shrinking the block to the area first keeps the upper bound of both clamps below from falling
  // under the lower one, which std::clamp requires.
  const std::int64_t w = std::min(width, area.w);
  const std::int64_t h = std::min(height, area.h);
  const std::int64_t ax = area.x, ay = area.y, aw = area.w, ah = area.h;
  std::int64_t x = 0;
  switch (align) {
    case Align::start: x = ax + inset; break;
    case Align::centre: x = ax + (aw - w) / 2; break;
    case Align::end: x = ax + aw - w - inset; break;
  }
  x = std::clamp(x, ax, ax + aw - w);
  // The anchor matters only if it shares columns with the block; edges that merely touch do not
  // count.
  const bool overlapping = anchor && std::int64_t{anchor->x} < x + w && x < std::int64_t{anchor->x} + anchor->w;
  std::int64_t y = 0;
  if (upward) {
    y = ay + ah - inset - h;
    if (overlapping) y = std::min(y, std::int64_t{anchor->y} - gap - h);
  } else {
    y = ay + inset;
    if (overlapping) y = std::max(y, std::int64_t{anchor->y} + anchor->h + gap);
  }
  // Staying in the area wins over the gap, so a block without enough room may cover the anchor.
  y = std::clamp(y, ay, ay + ah - h);
  return {saturate_i32(x), saturate_i32(y), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Rect clamp_rect_in_area(const Rect& area, std::uint32_t width, std::uint32_t height, bool top) {
  // Each side stays at least 1 even when the area is empty, and the inner max keeps the clamp's
  // bounds in order.
  const std::uint32_t w = std::clamp<std::uint32_t>(width, 1, std::max<std::uint32_t>(area.w, 1));
  const std::uint32_t h = std::clamp<std::uint32_t>(height, 1, std::max<std::uint32_t>(area.h, 1));
  constexpr std::int64_t cap = std::numeric_limits<std::int32_t>::max();
  const std::int64_t x = std::int64_t{area.x} + (std::int64_t{area.w} - w) / 2;
  const std::int64_t y = top ? std::int64_t{area.y} : std::int64_t{area.y} + area.h - h;
  return {static_cast<std::int32_t>(std::min(x, cap)), static_cast<std::int32_t>(std::min(y, cap)), w, h};
}

Rect area_beside_strip(const Rect& area, const Rect& strip, bool top) {
  const std::int64_t area_top = area.y, area_bottom = std::int64_t{area.y} + area.h;
  const std::int64_t strip_top = strip.y, strip_bottom = std::int64_t{strip.y} + strip.h;
  // Touching edges do not count as crossing.
  if (strip_bottom <= area_top || strip_top >= area_bottom || std::int64_t{strip.x} + strip.w <= area.x ||
      strip.x >= std::int64_t{area.x} + area.w)
    return area;
  // Only the chosen edge moves. An area from 0 to 1080 with a top strip from 0 to 40 becomes y 40,
  // height 1040.
  const std::int64_t new_top = top ? std::max(area_top, strip_bottom) : area_top;
  const std::int64_t new_bottom = top ? area_bottom : std::min(area_bottom, strip_top);
  if (new_bottom <= new_top) return area;
  return {area.x, saturate_i32(new_top), area.w, platform::saturate_u32(new_bottom - new_top)};
}

// The origin is already physical, so only the trigger is scaled. Origin (100, 0) and a 30x20
// trigger at (10, 4) at scale 1.5 give 45x30 at (115, 6).
Rect map_rect(Point origin, const Rect& trigger, double scale) {
  return {saturate_i32(std::int64_t{origin.x} + scale_offset(trigger.x, scale)),
          saturate_i32(std::int64_t{origin.y} + scale_offset(trigger.y, scale)), scale_extent(trigger.w, scale),
          scale_extent(trigger.h, scale)};
}

std::expected<Point, Error> surface_screen_origin(SurfaceManager& manager, std::string_view label) {
  auto managed = manager.managed_origin(label);
  if (!managed) return std::unexpected(managed.error());
  // An error from the manager has already been returned; only an empty answer falls through to the
  // window's own position, which the framework allows to be read on the main thread only.
  if (*managed) return **managed;
  auto native = manager.framework().outer_position(label);
  if (!native) return platform::fail("surface has no managed or native position", native.error());
  return *native;
}

std::expected<Rect, Error> map_trigger_to_screen(SurfaceManager& manager, std::string_view label, const Rect& trigger) {
  auto monitor = manager.effective_monitor();
  if (!monitor) return std::unexpected(monitor.error());
  auto origin = surface_screen_origin(manager, label);
  if (!origin) return std::unexpected(origin.error());
  logging::debug(surfaces_target, "mapping surface trigger to screen",
                 {{"surface", label}, {"x", trigger.x}, {"y", trigger.y}, {"origin_x", origin->x},
                  {"origin_y", origin->y}, {"scale", monitor->scale_factor}});
  // The scale is that of the manager's effective monitor, not one asked of the window.
  return map_rect(*origin, trigger, monitor->scale_factor);
}

// A zero side is refused here, whereas map_rect would turn it into one pixel.
bool visible_bounded_trigger(const Rect& trigger) {
  return size_in_range(trigger.w, trigger.h);
}

}  // namespace plivor::app::surfaces
