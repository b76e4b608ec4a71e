#include "app/tray/bar_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "app/host/gtk/toplevel.hpp"

namespace plivor::app::tray {

using host::find_toplevel;

namespace {

std::expected<void, std::string> missing(std::string_view label) {
  return std::unexpected("window `" + std::string(label) + "` is missing");
}

// The window that held the keyboard before one of ours took it for an element of its page:
// Escape there hands it back, as a window manager that does not activate our windows by
// itself never would.
constexpr const char* lender_key = "plivor-keyboard-lender";

Window active_window(GdkWindow* gdk) {
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window active = None;
  const Atom prop = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdk), "_NET_ACTIVE_WINDOW");
  if (XGetWindowProperty(display, DefaultRootWindow(display), prop, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && type == XA_WINDOW && format == 32 && count == 1)
    active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  if (data != nullptr) XFree(data);
  return active;
}

// Asks the window manager to activate `target`, as a pager does on a user's request.
void activate(GdkWindow* from, Window target, guint32 time) {
  Display* display = GDK_WINDOW_XDISPLAY(from);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(from), "_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;
  e.xclient.data.l[1] = static_cast<long>(time);
  e.xclient.data.l[2] = static_cast<long>(GDK_WINDOW_XID(from));
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display);
}

gboolean give_keyboard_back(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const auto lender = static_cast<Window>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), lender_key)));
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (event->keyval == GDK_KEY_Escape && lender != None && gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) {
    g_object_set_data(G_OBJECT(widget), lender_key, nullptr);
    activate(gdk, lender, event->time);
  }
  return FALSE;  // the page sees the key too
}

gboolean forget_lender(GtkWidget* widget, GdkEvent*, gpointer) {
  g_object_set_data(G_OBJECT(widget), lender_key, nullptr);
  return FALSE;
}

// Before the window takes the keyboard: remembers who had it, and listens for the Escape that
// gives it back; a focus that moves on by other means forgets it.
void borrow_keyboard(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk) || gtk_window_is_active(window)) return;
  const Window lender = active_window(gdk);
  if (lender == None || lender == GDK_WINDOW_XID(gdk)) return;
  if (g_object_get_data(G_OBJECT(window), "plivor-gives-keyboard-back") == nullptr) {
    g_object_set_data(G_OBJECT(window), "plivor-gives-keyboard-back", GINT_TO_POINTER(1));
    g_signal_connect(window, "key-press-event", G_CALLBACK(give_keyboard_back), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(forget_lender), nullptr);
  }
  g_object_set_data(G_OBJECT(window), lender_key, GSIZE_TO_POINTER(lender));
}

}  // namespace

bool has_toplevel(std::string_view label) { return find_toplevel(label) != nullptr; }

std::expected<void, std::string> deiconify_toplevel(std::string_view label) {
  GtkWindow* window = find_toplevel(label);
  if (window == nullptr) return missing(label);
  gtk_window_deiconify(window);
  return {};
}

std::expected<void, std::string> focus_toplevel(std::string_view label) {
  GtkWindow* window = find_toplevel(label);
  if (window == nullptr) return missing(label);
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) return {};
  borrow_keyboard(window);
  gtk_window_present_with_time(window, gtk_get_current_event_time());
  return {};
}

}  // namespace plivor::app::tray
