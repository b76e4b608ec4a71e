// The rectangle and size records the front end reports, read by the strict JSON layer, and the
// edge form (left, top, right, bottom) the platform calls use for screen areas.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"

namespace plivor::app::platform {

// Unit and origin are set by each use: CSS pixels of a window's client area from the front end,
// physical screen pixels where frames and work areas are kept.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const Rect&) const = default;
};

struct SurfaceSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const SurfaceSize&) const = default;
};

// A screen area by its edges, physical pixels; right and bottom are exclusive.
struct Bounds {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const Bounds&) const = default;
  std::int64_t width() const { return std::int64_t{right} - left; }
  std::int64_t height() const { return std::int64_t{bottom} - top; }
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// "Rect { x: 1, y: 2, w: 3, h: 4 }", the form log lines show.
std::string rect_text(const Rect& r);

std::int32_t saturate_i32(std::int64_t v);
std::int32_t saturate_i32(double v);  // NaN gives 0
std::uint32_t saturate_u32(std::int64_t v);
Bounds to_bounds(const Rect& r);  // right and bottom saturate
Rect to_rect(const Bounds& b);    // a negative extent becomes 0
// The area both share; empty (all zero) when they do not overlap.
Bounds intersect(const Bounds& a, const Bounds& b);
std::int64_t area(const Bounds& b);
// Overlap with positive area: a shared edge does not count.
bool overlaps(const Bounds& a, const Bounds& b);

}  // namespace plivor::app::platform

namespace plivor::json {
// A record written as an array: exactly `n` elements in declaration order, else the length
// error naming the record.
std::expected<std::vector<Node>, Error> record_array_members(const Node& node, std::string_view record, std::size_t n);

template <>
struct Codec<app::platform::Rect> {
  static std::expected<app::platform::Rect, Error> read(const Node& node);
  static nlohmann::ordered_json write(const app::platform::Rect& r);
};
template <>
struct Codec<app::platform::SurfaceSize> {
  static std::expected<app::platform::SurfaceSize, Error> read(const Node& node);
  static nlohmann::ordered_json write(const app::platform::SurfaceSize& s);
};
}  // namespace plivor::json
