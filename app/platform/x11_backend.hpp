// The window system of this machine: X11 through GTK 3 for our own windows and a connection of
// the platform layer's own for the proxy window, struts, monitors and the root window's news.
#pragma once

#include <expected>
#include <memory>

#include "app/platform/backend.hpp"

namespace plivor::app::platform {

// Window thread, after GTK has opened its display.
std::expected<std::unique_ptr<Backend>, Error> make_x11_backend();

}  // namespace plivor::app::platform
