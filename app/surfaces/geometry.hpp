// Surface geometry shared by the surface code: CSS to physical pixels, a trigger mapped to the
// screen, placing a block beside an anchor and docking a rectangle in an area. Pure except
// map_trigger_to_screen and surface_screen_origin, which read the manager; any thread.
#pragma once

#include <cstdint>
#include <expected>

#include "app/surfaces/framework.hpp"

namespace plivor::app::surfaces {

class SurfaceManager;

enum class Align { start, centre, end };

// round(value × scale), halves away from zero, saturated to i32.
std::int32_t scale_offset(std::int32_t value, double scale);
// round(value × scale), at least 1, at most u32 max.
std::uint32_t scale_extent(std::uint32_t value, double scale);
// (value − origin) ÷ scale, not rounded.
double to_css(std::int64_t value, std::int64_t origin, double scale);

Rect place_rect_beside_anchor(const Rect& area, std::uint32_t width, std::uint32_t height, Align align, bool upward,
                              std::uint32_t inset, const std::optional<Rect>& anchor, std::uint32_t gap);
Rect clamp_rect_in_area(const Rect& area, std::uint32_t width, std::uint32_t height, bool top);
// The area less a strip along its top (or bottom) edge: that edge moves past the strip where the
// strip crosses the area; an area the strip crosses nowhere, or would leave empty, stays whole.
Rect area_beside_strip(const Rect& area, const Rect& strip, bool top);

// 1..16384 CSS pixels each way: the bound on every surface and trigger size.
constexpr bool size_in_range(std::uint32_t w, std::uint32_t h) { return w >= 1 && w <= 16384 && h >= 1 && h <= 16384; }

// A trigger of 1..16384 CSS pixels each way; its position is not limited.
bool visible_bounded_trigger(const Rect& trigger);

// The bar's and overlay's managed rectangle, else the window's own position.
std::expected<Point, Error> surface_screen_origin(SurfaceManager& manager, std::string_view label);
// A trigger in CSS pixels of the calling window, in physical screen pixels.
std::expected<Rect, Error> map_trigger_to_screen(SurfaceManager& manager, std::string_view label, const Rect& trigger);
// The trigger mapped from a known origin and scale.
Rect map_rect(Point origin, const Rect& trigger, double scale);

}  // namespace plivor::app::surfaces
