// The surface rows of the command table: the surface commands below, and the binding of the
// bar geometry, flyout, menu, tooltip, notification and settings commands of their own files.
// Their bodies take the SurfaceManager under the key `manager`.
#pragma once

#include "app/commands/dispatcher.hpp"
#include "app/platform/error.hpp"

namespace plivor::app::surfaces {

// Every surface command bound so far, the bar geometry's and the overlay's included.
void bind_surface_commands(commands::Dispatcher& dispatcher);

// Null on success, else the error's whole chain.
commands::CommandResult command_answer(const platform::Result& result);

}  // namespace plivor::app::surfaces
