// The notifications window's commands: `set_notification_measure` stores what its page
// measured (the last one wins) and places the window; `stage_notification_update` conceals it
// before its content changes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/measures.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view notifications_target = "plivor::surfaces::notifications";

boost::asio::awaitable<Result> set_notification_measure(SurfaceManager& manager, NotificationMeasure measure);
boost::asio::awaitable<Result> stage_notification_update(SurfaceManager& manager, std::string caller);

void bind_notification_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
