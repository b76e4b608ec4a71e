// The context menu commands: `open_context_menu` (bar or overlay) records the window's entries at
// the clicked point and hands them to the overlay, replacing the tooltip and, unless kept, the
// flyout; `measure_context_menu` reserves the menu's area at its anchor; `close_context_menu`
// closes it and gives the focus back to the bar.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/measures.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view menu_target = "plivor::surfaces::menu";

inline constexpr std::size_t max_menu_payload = 65536;

// The anchor in CSS pixels of the calling window; `keep_flyout`: the click came from inside it.
boost::asio::awaitable<Result> open_context_menu(SurfaceManager& manager, std::string caller, nlohmann::json items,
                                                 Point anchor, bool keep_flyout);
boost::asio::awaitable<Result> measure_context_menu(SurfaceManager& manager, MenuMeasure measure);
boost::asio::awaitable<Result> close_context_menu(SurfaceManager& manager, std::optional<std::uint64_t> generation);

void bind_menu_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
