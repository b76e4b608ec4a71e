// The flyout commands of the overlay: `measure_flyout` places the open flyout beside its tile,
// `pin_flyout` promotes a peek to a pinned flyout, `close_flyout` closes it; each names the
// flyout by its generation, and a stale one changes nothing.
#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/measures.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view overlay_target = "plivor::surfaces::overlay";

boost::asio::awaitable<Result> measure_flyout(SurfaceManager& manager, OverlayMeasure measure);
boost::asio::awaitable<Result> pin_flyout(SurfaceManager& manager, std::uint64_t generation, bool replace_content);
boost::asio::awaitable<Result> close_flyout(SurfaceManager& manager, std::optional<std::uint64_t> generation);

// When the open flyout still is `request`: `surface-flyout` to the overlay, then (without
// content) `flyout-pinned` to the bar.
Result deliver_flyout_request(SurfaceManager& manager, const FlyoutRequest& request, bool include_content);

void bind_flyout_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
