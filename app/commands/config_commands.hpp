// The settings commands of the configuration: `update_config` writes one value by dotted path
// (the live configuration's copy, validated, saved, made live and published; the windows learn
// of it from the change listener), and the font commands `font_list` and `ensure_google_font`.
#pragma once

#include "app/commands/dispatcher.hpp"

namespace plivor::app::commands {

// update_config, font_list and ensure_google_font, over AppState (`state`).
void bind_config_commands(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
