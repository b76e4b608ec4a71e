// The context menu commands of the overlay: `measure_context_menu` reserves the menu's area at
// its anchor, `close_context_menu` closes it and gives the focus back to the bar.
#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/measures.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view menu_target = "plivor::surfaces::menu";

boost::asio::awaitable<Result> measure_context_menu(SurfaceManager& manager, MenuMeasure measure);
boost::asio::awaitable<Result> close_context_menu(SurfaceManager& manager, std::optional<std::uint64_t> generation);

void bind_menu_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
