// The surface events: each event's name and payload with its key order, sent through the
// framework. Payloads are compact JSON, serialised once per emit; a coordinate that is not a
// finite number is written as null. A send names its window, or none for every window that
// listens. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/surfaces/framework.hpp"
#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

// Every window that listens (none), or that one window.
using EventTarget = std::optional<std::string_view>;

// A CSS-pixel coordinate: the number, or null when it is not finite.
nlohmann::ordered_json css_number(double value);

// Any name and JSON value; fails on an illegal event name.
Result emit_named_surface_event(SurfaceFramework& fw, std::string_view name, const nlohmann::ordered_json& payload,
                                EventTarget to = std::nullopt);
// `tooltip-closed`, `menu-closed`, `monitors-changed`, `surface-context-changed`.
Result emit_null_event(SurfaceFramework& fw, std::string_view name, EventTarget to = std::nullopt);

nlohmann::ordered_json flyout_request_payload(const FlyoutRequest& request);

Result emit_bar_pointer_sample(SurfaceFramework& fw, std::optional<std::array<double, 2>> position);
Result emit_surface_notice(SurfaceFramework& fw, const ShellNotice& notice, EventTarget to = std::nullopt);
Result emit_flyout_closed(SurfaceFramework& fw, const FlyoutRequest& request, EventTarget to = std::nullopt);
Result emit_flyout_pinned(SurfaceFramework& fw, const FlyoutRequest& request, EventTarget to = std::nullopt);
Result emit_flyout_pin_requested(SurfaceFramework& fw, std::uint64_t generation);
// `max_height`: the CSS pixels the flyout may take before its content scrolls inside.
Result emit_overlay_placement(SurfaceFramework& fw, std::uint64_t generation, bool up, double pointer_x, double x,
                              double y, double max_height);
Result emit_menu_placement(SurfaceFramework& fw, std::uint64_t generation, double anchor_x, double anchor_y);
Result emit_surface_menu(SurfaceFramework& fw, std::uint64_t generation, const nlohmann::json& items);
Result emit_tooltip_placement(SurfaceFramework& fw, std::uint64_t generation, bool top, double x, double y);
Result emit_surface_tooltip(SurfaceFramework& fw, std::uint64_t generation, std::string_view text);
Result emit_plugin_ui(SurfaceFramework& fw, const nlohmann::json& item);

// The `notification-placement` payload: `popup` then `notice`, each {x, y} or null.
nlohmann::ordered_json notification_placement_payload(std::optional<std::array<double, 2>> popup,
                                                      std::optional<std::array<double, 2>> notice);

}  // namespace plivor::app::surfaces
