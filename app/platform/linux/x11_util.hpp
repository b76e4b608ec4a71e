// Small Xlib helpers shared by the backend and the hook source: property reads, atoms, and an
// error trap for the platform layer's own connections (GTK's handler keeps its own display).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/error.hpp"
#include "app/platform/geometry.hpp"

#include <X11/Xlib.h>  // last: its macros would break the headers above

namespace plivor::app::platform::x11 {

// Routes the errors of `display` to a slot of its own instead of the process's handler.
void own_display(Display* display);
void disown_display(Display* display);
// The first error since the last call (0 when none), after a round trip that flushes the queue.
int take_error(Display* display);
Error error_text(Display* display, int code, const std::string& what);

Atom atom(Display* display, const char* name);
std::optional<std::vector<unsigned long>> cardinals(Display* display, Window window, Atom property, Atom type);
// A window's client area in root coordinates: "window N has no geometry" when it is gone.
std::expected<Rect, Error> client_geometry(Display* display, Window window);
// The first window a WINDOW property names.
std::optional<Window> read_window(Display* display, Window window, Atom property);
// The pointer's position on the screen of `root`.
std::expected<Point, Error> query_pointer(Display* display, Window root);
void set_cardinals(Display* display, Window window, Atom property, Atom type, const std::vector<unsigned long>& values);

}  // namespace plivor::app::platform::x11
