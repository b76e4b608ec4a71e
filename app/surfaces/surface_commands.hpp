// The surface rows of the command table bound so far: `get_surface_context`,
// `set_input_shape`, `surface_ready`, `close_surface`, `close_settings`, `get_monitor_state`
// and `show_notice`. Their bodies take the SurfaceManager under the key `manager`.
#pragma once

#include "app/commands/dispatcher.hpp"

namespace plivor::app::surfaces {

void bind_surface_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
