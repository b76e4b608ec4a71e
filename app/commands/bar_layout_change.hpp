// The bar's part of a configuration change: before any event, a new monitor preference relocates
// the surfaces, or a new edge closes the overlays and releases the reservation; after every
// event, a new behavior is applied to the reservation and a new behavior, full-screen yield or
// stacking order to the bar's window level. Failures are logged; none stops the change.
//
// Threads: the listener's task.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/commands/config_listener.hpp"

namespace plivor::app::commands {

boost::asio::awaitable<void> move_bar_for_layout_change(const config::ConfigChange& change, ShellPort& port);
// `live` is the configuration the level is computed from (the latest, not the change's copy).
void restack_bar_for_layout_change(const config::ConfigChange& change, ShellPort& port, const config::PlivorConfig& live);

}  // namespace plivor::app::commands
