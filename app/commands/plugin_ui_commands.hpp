// The commands of the plugin UI and the desktop services: `take_plugin_ui` and `get_plugin_ui`
// (the plugin UI store), `get_managed_popups` and `popup_event_report` (the managed popups) and
// `plugin_action` (an action raised in plugin content). Their shared objects: the plugin UI
// delivery, the desktop services and the plugin supervisor.
#pragma once

#include "app/commands/dispatcher.hpp"

namespace plivor::app::commands {

void bind_plugin_ui_commands(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
