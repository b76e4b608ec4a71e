#include "app/platform/linux/x11_stacking.hpp"

#include "app/platform/linux/x11_util.hpp"

// X headers last: their macros would break the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

namespace plivor::app::platform::x11 {

Result Stacking::set_always_on_top(NativeWindow xid, bool on) {
  return flag(xid, on, gtk_window_set_keep_above, gdk_window_raise);
}

Result Stacking::set_always_on_bottom(NativeWindow xid, bool on) {
  return flag(xid, on, gtk_window_set_keep_below, gdk_window_lower);
}

bool Stacking::always_on_top(NativeWindow xid) {
  GtkWidget* widget = windows_.widget_of(xid);
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE);
}

std::expected<std::vector<StackedClient>, Error> Stacking::clients() {
  std::lock_guard lock(ctx_.x_mutex);
  auto list = cardinals(ctx_.dpy, ctx_.root, ctx_.atoms.stacking, XA_WINDOW);
  if (!list) return fail("the window manager publishes no _NET_CLIENT_LIST_STACKING");
  std::vector<StackedClient> out;
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    StackedClient c;
    c.window = *it;
    if (auto types = cardinals(ctx_.dpy, *it, ctx_.atoms.type, XA_ATOM))
      c.dock = std::find(types->begin(), types->end(), ctx_.atoms.type_dock) != types->end();
    if (auto g = client_geometry(ctx_.dpy, *it)) c.frame = to_bounds(*g);
    out.push_back(c);
  }
  (void)take_error(ctx_.dpy);
  return out;
}

Result Stacking::restack_below(NativeWindow xid, NativeWindow sibling) {
  std::lock_guard lock(ctx_.x_mutex);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = atom(ctx_.dpy, "_NET_RESTACK_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager-like tool: always honoured
  e.xclient.data.l[1] = static_cast<long>(sibling);
  e.xclient.data.l[2] = Below;
  XSendEvent(ctx_.dpy, ctx_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(ctx_.dpy);
  return {};
}

Result Stacking::flag(NativeWindow xid, bool on, void (*set)(GtkWindow*, gboolean), void (*restack)(GdkWindow*)) {
  GtkWidget* widget = windows_.widget_of(xid);
  if (!widget || !GTK_IS_WINDOW(widget)) return fail("window " + std::to_string(xid) + " is gone");
  set(GTK_WINDOW(widget), on);
  if (on) {
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) restack(gdk);
  }
  gdk_display_flush(ctx_.gdk);
  return {};
}

}  // namespace plivor::app::platform::x11
