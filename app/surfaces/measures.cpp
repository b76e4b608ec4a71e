/*
 * Turns a page's measurement into a rectangle on screen in three separate steps: the codecs decode
 * JSON, `check_measure` tests the ranges, and the layout functions compute the placement. Decoding
 * does not apply the range checks, so a caller has to run `check_measure` between the other two,
 * as `measure_context_menu` does. The layouts scale CSS pixels to physical ones first, cut sizes
 * to the work area, then clamp positions into it. Coordinates are worked out in 64 bits and
 * narrowed at the end, so a sum near the 32-bit limits cannot wrap.
 */
#include "app/surfaces/measures.hpp"

#include <algorithm>

#include "app/surfaces/geometry.hpp"

namespace plivor::app::surfaces {

namespace {

// Inclusive limit in CSS pixels, before scaling: 512 passes and 513 is rejected. The messages
// below spell the number out, so they must change along with it.
constexpr std::uint32_t max_spacing = 512;

// Tests the lower bound first, so crossed bounds still give a defined answer, unlike `std::clamp`:
// `clamp64(5, 10, 3)` is 10.
std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Sums and doublings of physical lengths stay within 32 bits.
std::uint32_t sat_add(std::uint64_t a, std::uint64_t b) { return platform::saturate_u32(static_cast<std::int64_t>(a + b)); }

}  // namespace

// `generation` is not a range and is not looked at here; whether a measure is still current is
// decided against the surface state.
std::optional<std::string> check_measure(const OverlayMeasure& m) {
  if (!size_in_range(m.width, m.height)) return "overlay size must be between 1 and 16384 CSS pixels";
  if (m.inset > max_spacing || m.gap > max_spacing || m.pointer_reserve > max_spacing)
    return "overlay spacing must not exceed 512 CSS pixels";
  return std::nullopt;
}

std::optional<std::string> check_measure(const MenuMeasure& m) {
  if (!size_in_range(m.width, m.height)) return "menu size must be between 1 and 16384 CSS pixels";
  if (m.inset > max_spacing) return "menu inset must not exceed 512 CSS pixels";
  return std::nullopt;
}

std::optional<std::string> check_measure(const TooltipMeasure& m) {
  if (!size_in_range(m.width, m.height)) return "tooltip size must be between 1 and 16384 CSS pixels";
  if (m.inset > max_spacing || m.gap > max_spacing) return "tooltip spacing must not exceed 512 CSS pixels";
  return std::nullopt;
}

// An absent popup or notice skips its size check, so a measure with neither passes as long as its
// spacings are in range.
std::optional<std::string> check_measure(const NotificationMeasure& m) {
  if (m.popup && !size_in_range(m.popup->width, m.popup->height)) return "surface size must be between 1 and 16384 CSS pixels";
  if (m.notice && !size_in_range(m.notice->width, m.notice->height))
    return "surface size must be between 1 and 16384 CSS pixels";
  if (m.edge_inset > max_spacing || m.gap > max_spacing) return "notification spacing must not exceed 512 CSS pixels";
  return std::nullopt;
}

// Example at scale 1 with `up`: work area 1920x1040 at (0, 0), tile 40x30 at (900, 1000), measure
// 300x400, gap 8, inset 12, reserve 10. The centre is 920, so x is 770; y is 1000 - 8 - 400 + 10 =
// 602, and the pointer sits 150 from the left edge. With a bar 720x50 at (600, 990), the flyout's
// bottom at 1002 would reach into it, so y becomes 990 - 8 - 400 = 582.
SurfaceState::FlyoutPlacement flyout_layout(const Rect& work, double scale, const Rect& trigger,
                                            const OverlayMeasure& m, bool up, const std::optional<Rect>& bar) {
  const std::int64_t width = std::min(scale_extent(m.width, scale), work.w);
  const std::int64_t g = scale_extent(m.gap, scale);
  const std::int64_t r = scale_extent(m.pointer_reserve, scale);
  const std::int64_t cx = std::int64_t{trigger.x} + trigger.w / 2;
  // The room between the tile, or the bar under it, and the work area's far edge: a flyout
  // taller than that is cut to it and scrolls inside, clear of the bar.
  const std::int64_t far = up ? std::int64_t{work.y} : std::int64_t{work.y} + work.h;
  // The reserve is added back because the flyout's rectangle reaches that far into the gap towards
  // the tile. The same terms appear in `y0` below; the two must stay in step, or a flyout cut to
  // `room` would no longer end at the work area's edge.
  std::int64_t room = up ? std::int64_t{trigger.y} - g + r - far : far - (std::int64_t{trigger.y} + trigger.h + g - r);
  // Applies only when the tile's centre lies within the bar's columns, right edge excluded. The
  // limit leaves out the reserve, matching the position past the bar chosen further down: in the
  // example above, room falls from 1002 to 982.
  if (bar && bar->x <= cx && cx < std::int64_t{bar->x} + bar->w)
    room = std::min(room, up ? std::int64_t{bar->y} - g - far : far - (std::int64_t{bar->y} + bar->h + g));
  // A tile with no space beyond it still gets a room of 1, never zero or a negative height. The
  // inner `max` keeps the bounds in order even for a work area of height 0.
  room = clamp64(room, 1, std::max<std::int64_t>(1, work.h));
  const std::int64_t height = std::min<std::int64_t>(scale_extent(m.height, scale), room);
  // Shrinks the inset to half the free width so that the bounds for `x` cannot cross: a 300 wide
  // flyout in a 310 wide work area gets an inset of 5 instead of 12, leaving one possible
  // position.
  const std::int64_t i = std::min<std::int64_t>(scale_extent(m.inset, scale), (std::int64_t{work.w} - width) / 2);
  const std::int64_t x = clamp64(cx - width / 2, std::int64_t{work.x} + i, std::int64_t{work.x} + work.w - width - i);
  std::int64_t y0 = up ? std::int64_t{trigger.y} - g - height + r : std::int64_t{trigger.y} + trigger.h + g - r;
  // A tile in the bar's row at the edge (rows, or solo with the other zone out) has the bar's other
  // row beyond it: the flyout goes past the whole bar rather than over that row.
  if (bar && x < std::int64_t{bar->x} + bar->w && std::int64_t{bar->x} < x + width && y0 < std::int64_t{bar->y} + bar->h &&
      std::int64_t{bar->y} < y0 + height)
    y0 = up ? std::int64_t{bar->y} - g - height : std::int64_t{bar->y} + bar->h + g;
  // Staying in the work area wins over the gap: when the wanted position falls outside, the flyout
  // is pushed back in, even if that brings it closer to the tile or the bar.
  const std::int64_t y = clamp64(y0, work.y, std::int64_t{work.y} + work.h - height);
  // The pointer is measured from the flyout's left edge and follows the tile's centre after `x`
  // was clamped. It stays `p` away from both ends: with the example's measure, a centre at 20
  // gives x = 12 and an offset of 8, raised to 10. Capping `p` at half the width keeps the bounds
  // in order for narrow flyouts.
  const std::int64_t p = std::min(r, width / 2);
  const std::int64_t pointer = clamp64(cx - x, p, width - p);
  return {{platform::saturate_i32(x), platform::saturate_i32(y), static_cast<std::uint32_t>(width),
           static_cast<std::uint32_t>(height)},
          static_cast<std::uint32_t>(pointer),
          up,
          static_cast<std::uint32_t>(room)};
}

// Cuts by height only and keeps the full width, even when the bar is narrower. A bar 720x50 at
// (600, 1030) in a 1920x1080 work area leaves 1030 rows above and 0 below, so the result is
// 1920x1030 at the top.
Rect area_beside_bar(const Rect& work, const std::optional<Rect>& bar) {
  if (!bar || bar->w == 0 || bar->h == 0) return work;
  const std::int64_t top = work.y, bottom = std::int64_t{work.y} + work.h;
  // Cutting the bar's edges to the work area makes a bar wholly above or below it collapse to zero
  // height, which the test below treats as no bar.
  const std::int64_t bar_top = std::clamp<std::int64_t>(bar->y, top, bottom);
  const std::int64_t bar_bottom = std::clamp<std::int64_t>(std::int64_t{bar->y} + bar->h, top, bottom);
  const bool beside = std::int64_t{bar->x} < std::int64_t{work.x} + work.w && std::int64_t{bar->x} + bar->w > work.x;
  if (!beside || bar_top == bar_bottom) return work;
  const std::int64_t above = bar_top - top, below = bottom - bar_bottom;
  // A bar as tall as the work area leaves no strip; returning the whole area avoids handing the
  // layout an empty one.
  if (above == 0 && below == 0) return work;
  // The comparison is strict, so equal strips give the lower one.
  if (above > below) return {work.x, work.y, work.w, static_cast<std::uint32_t>(above)};
  return {work.x, static_cast<std::int32_t>(bar_bottom), work.w, static_cast<std::uint32_t>(below)};
}

// Example at scale 1 without a bar: work area 1920x1080, measure 200x300, inset 10, anchor (1700,
// 900). The area is 2 * 200 + 20 = 420 wide and 300 + 20 = 320 high. It fits neither to the right
// (1700 + 10 + 420 = 2130) nor below (1230), so it ends at the anchor: x = 1280, y = 580.
Rect menu_layout(const Rect& whole_work, double scale, Point anchor, const MenuMeasure& m, const std::optional<Rect>& bar) {
  const Rect work = area_beside_bar(whole_work, bar);
  const std::uint32_t w = scale_extent(m.width, scale), h = scale_extent(m.height, scale);
  const std::uint32_t i = scale_extent(m.inset, scale);
  const std::int64_t width = std::min<std::int64_t>(sat_add(sat_add(w, w), sat_add(i, i)), work.w);
  const std::int64_t height = std::min<std::int64_t>(sat_add(h, sat_add(i, i)), work.h);
  // Limiting each inset to half the space left keeps the clamps below from crossing; an area that
  // fills the work area gets an inset of 0.
  const std::int64_t ix = std::min<std::int64_t>(i, (std::int64_t{work.w} - width) / 2);
  const std::int64_t iy = std::min<std::int64_t>(i, (std::int64_t{work.h} - height) / 2);
  const std::int64_t right = std::int64_t{work.x} + work.w, bottom = std::int64_t{work.y} + work.h;
  // The fit test includes the edge inset, so an area that would fit only by touching the edge
  // flips too: in the example, an anchor at 1495 gives 1925 and flips, although 1495 + 420 is
  // 1915. A flip that runs past the opposite edge is corrected by the clamps.
  const std::int64_t x0 = anchor.x + ix + width <= right ? anchor.x : anchor.x - width;
  const std::int64_t y0 = anchor.y + iy + height <= bottom ? anchor.y : anchor.y - height;
  const std::int64_t x = clamp64(x0, std::int64_t{work.x} + ix, right - ix - width);
  const std::int64_t y = clamp64(y0, std::int64_t{work.y} + iy, bottom - iy - height);
  return {platform::saturate_i32(x), platform::saturate_i32(y), static_cast<std::uint32_t>(width),
          static_cast<std::uint32_t>(height)};
}

// The inset applies to the sides only. Since the side is never switched, a lack of room is met by
// the vertical clamp, which may lay the tooltip over its anchor: height 24 and gap 6 above an
// anchor at y = 10 give -20, clamped to 0 in a work area that starts there.
SurfaceState::TooltipPlacement tooltip_layout(const Rect& work, double scale, const Rect& anchor,
                                              const TooltipMeasure& m, bool bar_at_bottom) {
  const std::int64_t w = std::min(scale_extent(m.width, scale), work.w);
  const std::int64_t h = std::min(scale_extent(m.height, scale), work.h);
  const std::int64_t inset = std::min<std::int64_t>(scale_extent(m.inset, scale), (std::int64_t{work.w} - w) / 2);
  const std::int64_t gap = scale_extent(m.gap, scale);
  const std::int64_t x = clamp64(std::int64_t{anchor.x} + anchor.w / 2 - w / 2, std::int64_t{work.x} + inset,
                                 std::int64_t{work.x} + work.w - w - inset);
  const std::int64_t y0 = bar_at_bottom ? std::int64_t{anchor.y} - h - gap : std::int64_t{anchor.y} + anchor.h + gap;
  const std::int64_t y = clamp64(y0, work.y, std::int64_t{work.y} + work.h - h);
  return {{platform::saturate_i32(x), platform::saturate_i32(y), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)},
          bar_at_bottom};
}

}  // namespace plivor::app::surfaces

namespace plivor::json {

using app::platform::SurfaceSize;
using app::surfaces::MenuMeasure;
using app::surfaces::NotificationMeasure;
using app::surfaces::OverlayMeasure;
using app::surfaces::TooltipMeasure;

namespace {

// Reads the array form into the record's members, in declaration order.
template <class T, class... M>
std::expected<T, Error> read_array(const Node& node, std::string_view name, M T::*... members) {
  // The expected length is the number of members passed in. The indexing below has no bounds check
  // of its own and relies on it.
  auto elements = record_array_members(node, name, sizeof...(M));
  if (!elements) return std::unexpected(elements.error());
  T out{};
  std::size_t i = 0;
  std::optional<Error> failed;
  // The fold below calls this from left to right, which pairs element `i` with the member at the
  // same position. After the first failure the remaining calls do nothing, so the first error is
  // the one returned.
  auto one = [&](auto T::*member) {
    if (failed) return;
    auto v = json::read<std::remove_reference_t<decltype(out.*member)>>((*elements)[i++]);
    if (!v) failed = v.error();
    else out.*member = *v;
  };
  (one(members), ...);
  if (failed) return std::unexpected(*failed);
  return out;
}

}  // namespace

// A field is listed three times: by position in the array form, by key in the record, and again in
// `write`. A new one has to go into all three, and reordering the array list changes what existing
// arrays mean.
std::expected<OverlayMeasure, Error> Codec<OverlayMeasure>::read(const Node& node) {
  if (node.kind() == Node::Kind::array)
    return read_array(node, "OverlayMeasure", &OverlayMeasure::generation, &OverlayMeasure::width,
                      &OverlayMeasure::height, &OverlayMeasure::inset, &OverlayMeasure::gap,
                      &OverlayMeasure::pointer_reserve);
  // Built once, on the first read that is not an array; initialisation of a function-local static
  // is thread-safe.
  static const Record<OverlayMeasure> record = Record<OverlayMeasure>("OverlayMeasure")
                                                   .required("generation", &OverlayMeasure::generation)
                                                   .required("width", &OverlayMeasure::width)
                                                   .required("height", &OverlayMeasure::height)
                                                   .required("inset", &OverlayMeasure::inset)
                                                   .required("gap", &OverlayMeasure::gap)
                                                   .required("pointerReserve", &OverlayMeasure::pointer_reserve)
                                                   .deny_unknown();
  return record.read(node);
}

// Writes the object form under the keys that `read` requires, so the result can be read back.
nlohmann::ordered_json Codec<OverlayMeasure>::write(const OverlayMeasure& m) {
  return {{"generation", m.generation}, {"width", m.width},   {"height", m.height},
          {"inset", m.inset},           {"gap", m.gap},       {"pointerReserve", m.pointer_reserve}};
}

// As an array, `[7, 200, 300, 10]` reads as generation 7, size 200x300 and inset 10.
std::expected<MenuMeasure, Error> Codec<MenuMeasure>::read(const Node& node) {
  if (node.kind() == Node::Kind::array)
    return read_array(node, "MenuMeasure", &MenuMeasure::generation, &MenuMeasure::width, &MenuMeasure::height,
                      &MenuMeasure::inset);
  static const Record<MenuMeasure> record = Record<MenuMeasure>("MenuMeasure")
                                                .required("generation", &MenuMeasure::generation)
                                                .required("width", &MenuMeasure::width)
                                                .required("height", &MenuMeasure::height)
                                                .required("inset", &MenuMeasure::inset)
                                                .deny_unknown();
  return record.read(node);
}

nlohmann::ordered_json Codec<MenuMeasure>::write(const MenuMeasure& m) {
  return {{"generation", m.generation}, {"width", m.width}, {"height", m.height}, {"inset", m.inset}};
}

// Takes no `pointerReserve`: unlike in an overlay measure, that key counts as unknown here and is
// refused.
std::expected<TooltipMeasure, Error> Codec<TooltipMeasure>::read(const Node& node) {
  if (node.kind() == Node::Kind::array)
    return read_array(node, "TooltipMeasure", &TooltipMeasure::generation, &TooltipMeasure::width,
                      &TooltipMeasure::height, &TooltipMeasure::inset, &TooltipMeasure::gap);
  static const Record<TooltipMeasure> record = Record<TooltipMeasure>("TooltipMeasure")
                                                   .required("generation", &TooltipMeasure::generation)
                                                   .required("width", &TooltipMeasure::width)
                                                   .required("height", &TooltipMeasure::height)
                                                   .required("inset", &TooltipMeasure::inset)
                                                   .required("gap", &TooltipMeasure::gap)
                                                   .deny_unknown();
  return record.read(node);
}

nlohmann::ordered_json Codec<TooltipMeasure>::write(const TooltipMeasure& m) {
  return {{"generation", m.generation}, {"width", m.width}, {"height", m.height}, {"inset", m.inset}, {"gap", m.gap}};
}

// The object form may leave out either size, but the array form counts four positions, so a size
// cannot simply be dropped from it. No generation is read, so this measure carries nothing to
// match it to a particular showing.
std::expected<NotificationMeasure, Error> Codec<NotificationMeasure>::read(const Node& node) {
  if (node.kind() == Node::Kind::array)
    return read_array(node, "NotificationMeasure", &NotificationMeasure::popup, &NotificationMeasure::notice,
                      &NotificationMeasure::edge_inset, &NotificationMeasure::gap);
  static const Record<NotificationMeasure> record = Record<NotificationMeasure>("NotificationMeasure")
                                                        .optional("popup", &NotificationMeasure::popup)
                                                        .optional("notice", &NotificationMeasure::notice)
                                                        .required("edgeInset", &NotificationMeasure::edge_inset)
                                                        .required("gap", &NotificationMeasure::gap)
                                                        .deny_unknown();
  return record.read(node);
}

// An absent size is written as an explicit null under its key, so all four keys appear in the
// output.
nlohmann::ordered_json Codec<NotificationMeasure>::write(const NotificationMeasure& m) {
  nlohmann::ordered_json out;
  out["popup"] = m.popup ? json::to_ordered(*m.popup) : nlohmann::ordered_json();
  out["notice"] = m.notice ? json::to_ordered(*m.notice) : nlohmann::ordered_json();
  out["edgeInset"] = m.edge_inset;
  out["gap"] = m.gap;
  return out;
}

}  // namespace plivor::json
