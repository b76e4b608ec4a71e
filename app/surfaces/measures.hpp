// What the overlay and notifications pages measure, as the measure commands read them (an
// object with exactly these keys, or an array of the values in this order), their range
// checks, and the placement each measure gives. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

struct MenuMeasure {
  std::uint64_t generation = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t inset = 0;
};

struct TooltipMeasure {
  std::uint64_t generation = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t inset = 0;
  std::uint32_t gap = 0;
};

// The validation text, sizes before spacings; none when the measure is in range.
std::optional<std::string> check_measure(const OverlayMeasure& m);
std::optional<std::string> check_measure(const MenuMeasure& m);
std::optional<std::string> check_measure(const TooltipMeasure& m);
std::optional<std::string> check_measure(const NotificationMeasure& m);

// A flyout beside its trigger: above it (`up`, bar at the bottom) or below, centred on it and
// kept `inset` from the work area's sides, and past the bar's window where it would cover part
// of it; physical pixels.
SurfaceState::FlyoutPlacement flyout_layout(const Rect& work, double scale, const Rect& trigger,
                                            const OverlayMeasure& m, bool up,
                                            const std::optional<Rect>& bar = std::nullopt);
// The part of the work area beside the bar, on the side away from its edge (the larger of the
// strips above and below it); the whole work area without a bar or when nothing is left.
Rect area_beside_bar(const Rect& work, const std::optional<Rect>& bar);
// A menu's area at its anchor: twice the measured width plus the inset on each side, to the
// right of and below the anchor when it fits, else ending at it; kept in the work area beside
// the bar, so a menu opened from the bar leaves its tiles in view.
Rect menu_layout(const Rect& work, double scale, Point anchor, const MenuMeasure& m,
                 const std::optional<Rect>& bar = std::nullopt);
// A tooltip above its anchor with the bar at the bottom, else below; never flipped.
SurfaceState::TooltipPlacement tooltip_layout(const Rect& work, double scale, const Rect& anchor,
                                              const TooltipMeasure& m, bool bar_at_bottom);

}  // namespace plivor::app::surfaces

namespace plivor::json {
template <>
struct Codec<app::surfaces::OverlayMeasure> {
  static std::expected<app::surfaces::OverlayMeasure, Error> read(const Node& node);
  static nlohmann::ordered_json write(const app::surfaces::OverlayMeasure& m);
};
template <>
struct Codec<app::surfaces::MenuMeasure> {
  static std::expected<app::surfaces::MenuMeasure, Error> read(const Node& node);
  static nlohmann::ordered_json write(const app::surfaces::MenuMeasure& m);
};
template <>
struct Codec<app::surfaces::TooltipMeasure> {
  static std::expected<app::surfaces::TooltipMeasure, Error> read(const Node& node);
  static nlohmann::ordered_json write(const app::surfaces::TooltipMeasure& m);
};
template <>
struct Codec<app::surfaces::NotificationMeasure> {
  static std::expected<app::surfaces::NotificationMeasure, Error> read(const Node& node);
  static nlohmann::ordered_json write(const app::surfaces::NotificationMeasure& m);
};
}  // namespace plivor::json
