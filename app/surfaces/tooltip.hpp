// The tooltip commands: `open_tooltip` (bar or overlay) records a plain-text tooltip beside its
// trigger and hands it to the overlay, `measure_tooltip` places it above or below its anchor,
// `close_tooltip` removes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/measures.hpp"

namespace plivor::app::surfaces {

// The text trimmed of white space; none unless it holds 1..2048 scalar values.
std::optional<std::string> tooltip_text(std::string_view text);

boost::asio::awaitable<Result> open_tooltip(SurfaceManager& manager, std::string caller, std::string text, Rect trigger);
boost::asio::awaitable<Result> measure_tooltip(SurfaceManager& manager, TooltipMeasure measure);
boost::asio::awaitable<Result> close_tooltip(SurfaceManager& manager, std::optional<std::uint64_t> generation);

void bind_tooltip_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
