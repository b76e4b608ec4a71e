// The shortcut commands: `list_apps`, `pin_shortcut`, `pin_special_shortcut`, `unpin_shortcut`,
// `launch_shortcut` and `open_url`. Their bodies take AppState (`state`) with its shortcut service and
// configuration owner; the ones that wait for the shortcut worker wait on the runtime's
// blocking pool, never on a scheduler thread.
#pragma once

#include "app/commands/dispatcher.hpp"

namespace plivor::app::commands {

void bind_shortcut_commands(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
