// The shortcut commands: `list_apps`, `get_shortcuts`, `get_app_icon`, `pin_shortcut`, `pin_special_shortcut`, `unpin_shortcut`,
// `launch_shortcut` and `open_url`. Their bodies take AppState (`state`) with its shortcut service and
// configuration owner; the ones that wait for the shortcut worker wait on the runtime's
// blocking pool, never on a scheduler thread.
#pragma once

#include "app/commands/dispatcher.hpp"
#include "core/config/sections.hpp"
#include "core/shortcuts/shortcut_service.hpp"

namespace plivor::app::commands {

void bind_shortcut_commands(Dispatcher& dispatcher);

// The shortcuts snapshot of the section with its views, as `get_shortcuts` answers it and
// `get_ui_state` carries it; may wait for the shortcut worker.
CommandResult shortcuts_snapshot_json(const shortcuts::ShortcutService& service, const config::ShortcutsConfig& section);

}  // namespace plivor::app::commands
