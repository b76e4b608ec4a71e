// Presenting the overlay and the notifications window: each turns the current surface state
// into a window frame, places the window on the main thread, tells its page where each part
// went and shows it. Both keep no state of their own; calling them twice is harmless.
//
// Threads: tasks on the runtime; the lock is held only to copy or store, never across a window
// operation or an emit.
#pragma once

#include <array>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app/surfaces/surface_manager.hpp"
#include "core/config/model.hpp"

namespace plivor::app::surfaces {

// The smallest rectangle holding every one of them (64-bit arithmetic, extents saturated);
// none for none.
std::optional<Rect> union_rect(std::initializer_list<std::optional<Rect>> rects);

boost::asio::awaitable<Result> present_overlay(SurfaceManager& manager);

// Where the popup stack and the notice go in a work area, physical pixels.
struct NotificationLayout {
  std::optional<Rect> popup;
  std::optional<Rect> notice;
  std::optional<Rect> window;  // their union; none: nothing is shown
};
NotificationLayout notification_layout(const Rect& work_area, double scale, const NotificationMeasure& measure,
                                       config::PopupPosition popups, config::BarPosition edge,
                                       const std::optional<Rect>& dock);

boost::asio::awaitable<Result> present_notifications(SurfaceManager& manager, const config::PlivorConfig& config);

}  // namespace plivor::app::surfaces
