// The window system of this machine: X11 through GTK 3 for our own windows and a connection of
// the platform layer's own for the proxy window, struts, monitors and the root window's news.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/platform/backend.hpp"

namespace plivor::app::platform {

// Window thread, after GTK has opened its display.
std::expected<std::unique_ptr<Backend>, Error> make_x11_backend();

// The mouse-hook thread's own connection to the display; nothing is opened until open().
std::unique_ptr<HookSource> make_x11_hook_source(const std::string& display_name);

}  // namespace plivor::app::platform
