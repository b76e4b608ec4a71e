// Overlay focus and pointer routing. A context menu or a pinned flyout takes the keyboard focus;
// when the overlay loses it and does not regain it within 50 ms, both are dismissed, unless the
// loss concerns older content (something opened after the overlay last gained focus). The
// overlay page tells through `set_overlay_pointer` whether the pointer is inside its flyout;
// that is relayed to the bar, which keeps a peek open while the pointer travels into it.
//
// Threads: tasks on the runtime; the checks and the removal share one hold of the lifecycle lock.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view focus_target = "plivor::surfaces::focus";
inline constexpr std::chrono::milliseconds focus_grace{50};
inline constexpr std::string_view focus_dismiss_failed =
    "failed to dismiss the overlay after focus moved away; press Escape to close it";

// Spawned once per loss of focus; never cancelled.
boost::asio::awaitable<void> watch_overlay_focus(std::shared_ptr<SurfaceManager> manager);
boost::asio::awaitable<void> dismiss_overlay_after_focus_loss(std::shared_ptr<SurfaceManager> manager, bool menu_was_open,
                                                              std::optional<FlyoutRequest> closed_flyout);

// `overlay-pointer` with `inside` to the bar, when it exists.
Result set_overlay_pointer(SurfaceManager& manager, bool inside);

void bind_focus_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
