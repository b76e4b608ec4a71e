/*
 * Converts screen rectangles between the origin-and-size form and the edge form, does the overlap
 * arithmetic on edges, and reads and writes the records as JSON. Sums and extents are computed in
 * 64 bits and then clamped to the field's type, so extreme coordinates saturate instead of
 * wrapping. The readers take an object or a positional array; the writers produce objects only.
 */
#include "app/platform/geometry.hpp"

#include <algorithm>
#include <vector>
#include <cmath>
#include <limits>
#include <string_view>

namespace plivor::app::platform {

std::string rect_text(const Rect& r) {
  return "Rect { x: " + std::to_string(r.x) + ", y: " + std::to_string(r.y) + ", w: " + std::to_string(r.w) +
         ", h: " + std::to_string(r.h) + " }";
}

std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The range checks come before the cast because casting an out-of-range double to an integer is
// undefined. Within range the cast drops the fraction toward zero, so -2.7 gives -2;
// covered_pixels therefore floors or ceils first.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::uint32_t saturate_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

// With x = 2147483647 and w = 10 the 64-bit sum is 2147483657, which saturates to right =
// 2147483647, so to_rect then gives w = 0 instead of 10.
Bounds to_bounds(const Rect& r) {
  return {r.x, r.y, saturate_i32(std::int64_t{r.x} + r.w), saturate_i32(std::int64_t{r.y} + r.h)};
}

Rect to_rect(const Bounds& b) { return {b.left, b.top, saturate_u32(b.width()), saturate_u32(b.height())}; }

Bounds intersect(const Bounds& a, const Bounds& b) {
  Bounds r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Touching areas count as empty: spans 0 to 10 and 10 to 20 give left = right = 10, and the
  // result is all zeros, not a thin area at 10.
  if (r.left >= r.right || r.top >= r.bottom) return {};
  return r;
}

// Both extents are tested because two negative ones would multiply to a positive area.
std::int64_t area(const Bounds& b) { return b.width() > 0 && b.height() > 0 ? b.width() * b.height() : 0; }

bool overlaps(const Bounds& a, const Bounds& b) {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

}  // namespace plivor::app::platform

namespace plivor::json {

using app::platform::Rect;
using app::platform::SurfaceSize;

// The length is settled before an element is converted, so the readers index 0 to n - 1 without
// checks of their own.
std::expected<std::vector<Node>, Error> record_array_members(const Node& node, std::string_view record, std::size_t n) {
  const auto elements = node.elements();
  if (elements.size() < n)
    return std::unexpected(node.error_at_end("invalid length " + std::to_string(elements.size()) + ", expected struct " +
                                             std::string(record) + " with " + std::to_string(n) + " elements"));
  if (elements.size() > n)
    return std::unexpected(
        node.error_at_end("invalid length " + std::to_string(elements.size()) + ", expected fewer elements in array"));
  return elements;
}

std::expected<Rect, Error> Codec<Rect>::read(const Node& node) {
  if (node.kind() == Node::Kind::array) {
    auto members = record_array_members(node, "Rect", 4);
    if (!members) return std::unexpected(members.error());
    // Members are read in order and the first bad one ends the read, so when w and h are both
    // wrong only w is reported.
    auto x = json::read<std::int32_t>((*members)[0]);
    if (!x) return std::unexpected(x.error());
    auto y = json::read<std::int32_t>((*members)[1]);
    if (!y) return std::unexpected(y.error());
    auto w = json::read<std::uint32_t>((*members)[2]);
    if (!w) return std::unexpected(w.error());
    auto h = json::read<std::uint32_t>((*members)[3]);
    if (!h) return std::unexpected(h.error());
    return Rect{*x, *y, *w, *h};
  }
  static const Record<Rect> record = Record<Rect>("Rect")
                                         .required("x", &Rect::x)
                                         .required("y", &Rect::y)
                                         .required("w", &Rect::w)
                                         .required("h", &Rect::h)
                                         .ignore_unknown();
  return record.read(node);
}

nlohmann::ordered_json Codec<Rect>::write(const Rect& r) {
  nlohmann::ordered_json out;
  // ordered_json keeps insertion order, so these assignments fix the key order of the output.
  out["x"] = r.x;
  out["y"] = r.y;
  out["w"] = r.w;
  out["h"] = r.h;
  return out;
}

std::expected<SurfaceSize, Error> Codec<SurfaceSize>::read(const Node& node) {
  if (node.kind() == Node::Kind::array) {
    auto members = record_array_members(node, "SurfaceSize", 2);
    if (!members) return std::unexpected(members.error());
    auto w = json::read<std::uint32_t>((*members)[0]);
    if (!w) return std::unexpected(w.error());
    auto h = json::read<std::uint32_t>((*members)[1]);
    if (!h) return std::unexpected(h.error());
    return SurfaceSize{*w, *h};
  }
  // Built on the first call and reused. Unlike Rect, which ignores unknown keys, this record
  // refuses them.
  static const Record<SurfaceSize> record = Record<SurfaceSize>("SurfaceSize")
                                                .required("width", &SurfaceSize::width)
                                                .required("height", &SurfaceSize::height)
                                                .deny_unknown();
  return record.read(node);
}

nlohmann::ordered_json Codec<SurfaceSize>::write(const SurfaceSize& s) {
  nlohmann::ordered_json out;
  out["width"] = s.width;
  out["height"] = s.height;
  return out;
}

}  // namespace plivor::json
