/*
 * Sets up and tears down what the facilities share: the atoms, the claim on our connection's
 * errors and the selection of root window events, plus one-shot timers on the GLib loop. The
 * constructor claims the connection before it sends the first request. The events selected here
 * are read later by the backend's event source.
 */
#include "app/platform/linux/x11_context.hpp"

#include "app/platform/linux/x11_util.hpp"

#include <iterator>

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
  // One shot: GLib drops the source and then calls free_timer, which deletes the Timer, also when
  // fn threw.
  return G_SOURCE_REMOVE;
}
void free_timer(gpointer data) { delete static_cast<Timer*>(data); }

}  // namespace

Context::Context(GdkDisplay* toolkit, Display* own)
    : gdk(toolkit), gdk_x(gdk_x11_display_get_xdisplay(toolkit)), dpy(own), root(DefaultRootWindow(own)) {
  own_display(dpy);
  // One round trip for all of them: one request each would be a dozen waits on the server at start.
  struct Named {
    const char* name;
    Atom* atom;
  };
  const Named named[] = {{"_NET_WORKAREA", &atoms.workarea},
                         {"_NET_ACTIVE_WINDOW", &atoms.active},
                         {"_NET_SUPPORTING_WM_CHECK", &atoms.wm_check},
                         {"_NET_CLIENT_LIST_STACKING", &atoms.stacking},
                         {"_NET_CLIENT_LIST", &atoms.clients},
                         {"_NET_WM_WINDOW_TYPE", &atoms.type},
                         {"_NET_WM_WINDOW_TYPE_DOCK", &atoms.type_dock},
                         {"_NET_WM_STRUT", &atoms.strut},
                         {"_NET_WM_STRUT_PARTIAL", &atoms.strut_partial},
                         {"_NET_WM_STATE", &atoms.state},
                         {"_NET_WM_STATE_FULLSCREEN", &atoms.fullscreen},
                         {"_NET_CURRENT_DESKTOP", &atoms.desktop}};
  constexpr int count = static_cast<int>(std::size(named));
  char* names[count];
  Atom found[count] = {};
  for (int i = 0; i < count; ++i) names[i] = const_cast<char*>(named[i].name);
  // False makes the server create names it does not know yet. The answers keep the order of the
  // names, so found[i] belongs to named[i].
  XInternAtoms(dpy, names, count, False, found);
  for (int i = 0; i < count; ++i) *named[i].atom = found[i];
  int error_base = 0;
  // Fills randr_event, the base to which dispatch() adds RandR's event codes.
  randr = XRRQueryExtension(dpy, &randr_event, &error_base);
  // Root news: the work area, the active window, the window manager's check window.
  XSelectInput(dpy, root, PropertyChangeMask);
  if (randr) XRRSelectInput(dpy, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
}

Context::~Context() {
  // Comes before the close, after which dpy is no longer a valid pointer.
  disown_display(dpy);
  XCloseDisplay(dpy);
}

void run_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_timer, new Timer{std::move(fn)},
                     free_timer);
}

}  // namespace plivor::app::platform::x11
