// `set_bar_geometry`: the bar's front end reports the edge it laid out for, its dock and the
// size its window should have (CSS pixels); the bar is sized, centred at that edge of the
// effective monitor's work area, pushed past the edge while auto-hidden, concealed while it
// moves to a new edge, and its reservation follows the settled size.
//
// Threads: a task on the runtime; several reports may run at once, ordered by the relocation
// ticket and the reservation sequence kept under the surface lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view bar_geometry_target = "plivor::commands::bar_geometry";

struct BarGeometryReport {
  std::string position;  // "top" or "bottom"
  platform::Rect rect;   // the dock, relative to the bar window
  platform::SurfaceSize surface;
  // Where the bar is drawn, relative to the window; none: the whole window.
  std::optional<platform::Rect> extent;
};

// Null on success, else the error texts joined with "; ".
boost::asio::awaitable<std::expected<void, std::string>> set_bar_geometry(
    std::shared_ptr<SurfaceManager> manager, std::string label, BarGeometryReport report);

void bind_bar_geometry(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
