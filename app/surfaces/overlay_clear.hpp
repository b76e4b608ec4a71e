// How the overlay's elements leave the screen: the overlay page reports its view empty
// (`finalize_overlay_clear`) and the window is hidden unless something opened meanwhile; and
// before the bar moves to another edge or monitor every element is closed at once, with the bar
// geometry that the move invalidates.
//
// Threads: finalize on the synchronous command path (main thread); the edge move in its caller's
// task. Each takes the lifecycle lock for one short step.
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "core/config/model.hpp"

namespace plivor::app::surfaces {

Result finalize_overlay_clear(SurfaceManager& manager, std::string_view caller);
boost::asio::awaitable<Result> clear_overlays_before_edge_move(SurfaceManager& manager, config::BarPosition edge);

void bind_overlay_clear_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
