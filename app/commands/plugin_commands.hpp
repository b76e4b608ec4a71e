// The commands that change which plugins are installed: `remove_plugin` (stop the plugin and
// delete its folders, logs, configuration entries and store receipt; the store view is told).
#pragma once

#include "app/commands/dispatcher.hpp"

namespace plivor::app::commands {

void bind_plugin_commands(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
