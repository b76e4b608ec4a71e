#include "app/platform/linux/x11_util.hpp"

#include <X11/Xatom.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace plivor::app::platform::x11 {

namespace {

std::mutex trap_mutex;
std::map<Display*, int>& traps() {
  static std::map<Display*, int> map;
  return map;
}
XErrorHandler previous_handler = nullptr;

int on_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(trap_mutex);
    auto it = traps().find(display);
    if (it != traps().end()) {
      if (it->second == 0) it->second = event->error_code;
      return 0;
    }
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

}  // namespace

void own_display(Display* display) {
  std::lock_guard lock(trap_mutex);
  traps()[display] = 0;
  // Installed after the toolkit's handler, which keeps every display not listed here.
  XErrorHandler current = XSetErrorHandler(on_error);
  if (current != on_error) previous_handler = current;
}

void disown_display(Display* display) {
  std::lock_guard lock(trap_mutex);
  traps().erase(display);
}

int take_error(Display* display) {
  XSync(display, False);
  std::lock_guard lock(trap_mutex);
  auto it = traps().find(display);
  if (it == traps().end()) return 0;
  return std::exchange(it->second, 0);
}

Error error_text(Display* display, int code, const std::string& what) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return Error(what, Error(text));
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::optional<std::vector<unsigned long>> cardinals(Display* display, Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // At most 4096 longs: a property larger than that is not one we read.
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) !=
          Success ||
      actual != type || format != 32 || !data) {
    if (data) XFree(data);
    return std::nullopt;
  }
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  std::vector<unsigned long> out(values, values + count);
  XFree(data);
  return out;
}

std::expected<Rect, Error> client_geometry(Display* display, Window window) {
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth))
    return fail("window " + std::to_string(window) + " has no geometry");
  if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
    return fail("window " + std::to_string(window) + " is on another screen");
  return Rect{x, y, w, h};
}

std::optional<Window> read_window(Display* display, Window window, Atom property) {
  auto v = cardinals(display, window, property, XA_WINDOW);
  if (!v || v->empty()) return std::nullopt;
  return static_cast<Window>((*v)[0]);
}

std::expected<Point, Error> query_pointer(Display* display, Window root) {
  Window root_return = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, root, &root_return, &child, &rx, &ry, &wx, &wy, &mask))
    return fail("the pointer is on another screen");
  return Point{rx, ry};
}

void set_cardinals(Display* display, Window window, Atom property, Atom type, const std::vector<unsigned long>& values) {
  XChangeProperty(display, window, property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

}  // namespace plivor::app::platform::x11
