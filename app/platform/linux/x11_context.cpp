#include "app/platform/linux/x11_context.hpp"

#include "app/platform/linux/x11_util.hpp"

// X headers last: their macros would break the headers above.
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace plivor::app::platform::x11 {

namespace {

struct Timer {
  std::function<void()> fn;
};

gboolean run_timer(gpointer data) {
  try {
    static_cast<Timer*>(data)->fn();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}
void free_timer(gpointer data) { delete static_cast<Timer*>(data); }

}  // namespace

Context::Context(GdkDisplay* toolkit, Display* own)
    : gdk(toolkit), gdk_x(gdk_x11_display_get_xdisplay(toolkit)), dpy(own), root(DefaultRootWindow(own)) {
  own_display(dpy);
  atoms.workarea = atom(dpy, "_NET_WORKAREA");
  atoms.active = atom(dpy, "_NET_ACTIVE_WINDOW");
  atoms.wm_check = atom(dpy, "_NET_SUPPORTING_WM_CHECK");
  atoms.stacking = atom(dpy, "_NET_CLIENT_LIST_STACKING");
  atoms.clients = atom(dpy, "_NET_CLIENT_LIST");
  atoms.type = atom(dpy, "_NET_WM_WINDOW_TYPE");
  atoms.type_dock = atom(dpy, "_NET_WM_WINDOW_TYPE_DOCK");
  atoms.strut = atom(dpy, "_NET_WM_STRUT");
  atoms.strut_partial = atom(dpy, "_NET_WM_STRUT_PARTIAL");
  atoms.state = atom(dpy, "_NET_WM_STATE");
  atoms.fullscreen = atom(dpy, "_NET_WM_STATE_FULLSCREEN");
  atoms.desktop = atom(dpy, "_NET_CURRENT_DESKTOP");
  int error_base = 0;
  randr = XRRQueryExtension(dpy, &randr_event, &error_base);
  // Root news: the work area, the active window, the window manager's check window.
  XSelectInput(dpy, root, PropertyChangeMask);
  if (randr) XRRSelectInput(dpy, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
}

Context::~Context() {
  disown_display(dpy);
  XCloseDisplay(dpy);
}

void run_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_timer, new Timer{std::move(fn)},
                     free_timer);
}

}  // namespace plivor::app::platform::x11
