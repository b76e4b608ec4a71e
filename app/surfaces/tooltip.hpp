// The tooltip commands of the overlay: `measure_tooltip` places the open tooltip above or below
// its anchor, `close_tooltip` removes it.
#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/measures.hpp"

namespace plivor::app::surfaces {

boost::asio::awaitable<Result> measure_tooltip(SurfaceManager& manager, TooltipMeasure measure);
boost::asio::awaitable<Result> close_tooltip(SurfaceManager& manager, std::optional<std::uint64_t> generation);

void bind_tooltip_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
