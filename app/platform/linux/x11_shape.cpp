// The X Shape bounding region of our own toplevels, on the toolkit's connection so that it stays
// in order with the toolkit's own requests.
#include "app/platform/painted_shape.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace plivor::app::platform {

bool compositing_manager_running() {
  GdkDisplay* display = gdk_display_get_default();
  // Before the toolkit opened its display (the program's start): a connection of its own.
  if (!display) {
    Display* own = XOpenDisplay(nullptr);
    if (!own) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(own));
    const bool owned = XGetSelectionOwner(own, XInternAtom(own, name.c_str(), False)) != None;
    XCloseDisplay(own);
    return owned;
  }
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
  const Atom selection = XInternAtom(dpy, name.c_str(), False);
  return XGetSelectionOwner(dpy, selection) != None;
}

Result write_painted_shape(NativeWindow window, const InputShape& shape) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk = display ? gdk_x11_window_lookup_for_display(display, static_cast<Window>(window)) : nullptr;
  if (!gdk) return fail("window " + std::to_string(window) + " is gone");
  // Straight to the server on the toolkit's connection: GDK keeps a shape of its own for a
  // toplevel and would apply it again over this one.
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const Window xid = static_cast<Window>(window);
  if (!shape) {
    XShapeCombineMask(dpy, xid, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> rects;
    rects.reserve(shape->size());
    for (const Rect& r : *shape) {
      const auto clip = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::clamp(v, lo, hi); };
      const std::int64_t left = clip(r.x, -32768, 32767), top = clip(r.y, -32768, 32767);
      rects.push_back({static_cast<short>(left), static_cast<short>(top),
                       static_cast<unsigned short>(clip(std::int64_t{r.x} + r.w - left, 0, 65535)),
                       static_cast<unsigned short>(clip(std::int64_t{r.y} + r.h - top, 0, 65535))});
    }
    XShapeCombineRectangles(dpy, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            Unsorted);
  }
  gdk_display_flush(display);
  return {};
}

}  // namespace plivor::app::platform
