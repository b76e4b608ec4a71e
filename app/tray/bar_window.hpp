// The host's windows as the tray and the single-instance hand-off reach them: GTK toplevels
// carry their label as window role. Main thread only.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace plivor::app::tray {

bool has_toplevel(std::string_view label);
std::expected<void, std::string> deiconify_toplevel(std::string_view label);
// Gives the window the focus when it is shown; a hidden window stays hidden. Escape in it gives
// the keyboard back to the window that had it.
std::expected<void, std::string> focus_toplevel(std::string_view label);

}  // namespace plivor::app::tray
