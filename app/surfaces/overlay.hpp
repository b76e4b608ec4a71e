// The flyout commands of the overlay: `measure_flyout` places the open flyout beside its tile,
// `pin_flyout` promotes a peek to a pinned flyout, `close_flyout` closes it; each names the
// flyout by its generation, and a stale one changes nothing. The bar's `move_flyout` tells
// where the open flyout's tile lies now.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/measures.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view overlay_target = "plivor::surfaces::overlay";

// The bar or overlay opens the flyout of `tile_id` beside `trigger` (CSS pixels of `caller`): a
// placed peek of that tile asked for pinned is promoted in place; anything else is staged under
// a new generation and sent to the overlay once it is ready.
boost::asio::awaitable<Result> open_flyout(SurfaceManager& manager, std::string caller, std::string tile_id,
                                           FlyoutMode mode, Rect trigger);
boost::asio::awaitable<Result> measure_flyout(SurfaceManager& manager, OverlayMeasure measure);
// The tile of the flyout the bar opened now lies at `trigger` (CSS pixels of the bar window): the
// flyout is placed beside it again at its last measure, its content left as it is. Another
// tile's, or a flyout the bar did not open, is left alone.
boost::asio::awaitable<Result> move_flyout(SurfaceManager& manager, std::string caller, std::string tile_id, Rect trigger);
// The bar window was placed again: the flyout it opened follows its tile's new place on screen.
boost::asio::awaitable<Result> follow_bar_with_flyout(SurfaceManager& manager);
boost::asio::awaitable<Result> pin_flyout(SurfaceManager& manager, std::uint64_t generation, bool replace_content);
boost::asio::awaitable<Result> close_flyout(SurfaceManager& manager, std::optional<std::uint64_t> generation);

// When the open flyout still is `request`: `surface-flyout` to the overlay, with content through
// the manager's plugin UI sender when one is bound, then (without content) `flyout-pinned` to
// the bar.
Result deliver_flyout_request(SurfaceManager& manager, const FlyoutRequest& request, bool include_content);

void bind_flyout_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
