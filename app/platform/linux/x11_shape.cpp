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

Result write_painted_shape(NativeWindow window, const InputShape& shape, bool flush) {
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
  // A window manager that frames the window gives its frame the window's shape once it hears of
  // the change: until then a part the window grew by stays hidden by the frame, and when the
  // frame grows the server exposes that part black until the window paints again. The frame
  // gets the shape with the window's own.
  // The frame is another program's window and may go at any time.
  gdk_x11_display_error_trap_push(display);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(dpy, xid, &root, &parent, &children, &count)) {
    if (children) XFree(children);
    if (parent && parent != root) {
      int x = 0, y = 0;
      unsigned int w = 0, h = 0, border = 0, depth = 0;
      Window r = 0;
      if (XGetGeometry(dpy, xid, &r, &x, &y, &w, &h, &border, &depth))
        XShapeCombineShape(dpy, parent, ShapeBounding, x + static_cast<int>(border), y + static_cast<int>(border), xid,
                           ShapeBounding, ShapeSet);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  if (flush) gdk_display_flush(display);
  return {};
}

}  // namespace plivor::app::platform
