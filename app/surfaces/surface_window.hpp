// Building a surface's window on the main thread: the options of each kind, the bar's
// bootstrap frame at its configured edge, its native attachment, an empty input shape and its
// first show; the other three are built hidden.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

// The options of the overlay, settings and notifications windows; the bar's come from its
// configured window entry.
WindowSpec surface_window_spec(SurfaceKind kind, const std::string& settings_title, std::optional<SettingsSize> size);
// round(scale × 256), at least 1.
std::uint32_t bootstrap_thickness(double scale);
// The bar's first frame: the work area's width, the bootstrap thickness, against the edge.
Rect bootstrap_frame(const MonitorInfo& monitor, config::BarPosition position);

// Main thread. `done` gets the window's label, or the error of the step that failed: at once,
// or, for a window that gets the provider identity, with the web engine's answer. A window built
// before a later step failed stays, but is handed out only once a creation ran to its end.
void create_surface_window(SurfaceManager& manager, SurfaceKind kind, std::optional<SettingsSize> size,
                           std::function<void(std::expected<std::string, Error>)> done);

}  // namespace plivor::app::surfaces
