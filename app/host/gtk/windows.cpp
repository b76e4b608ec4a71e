// Windows: the toplevel and its web view, showing and concealing, closing, where a page may
// navigate, and file drags from other programs delivered to the page.
#include "app/host/gtk/host_impl.hpp"

#include "app/host/gtk/web_view_settings.hpp"
#include "app/host/host_operations.hpp"
#include "app/host/log.hpp"
#include "app/host/restart.hpp"
#include "core/logging/log.hpp"

#include <gdk/gdkx.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace plivor::app::host {

using nlohmann::json;

namespace {

// The kernel's generator: a user-space one would be set up (and its library's code paged in) for
// these 32 bytes alone.
std::string random_hex() {
  unsigned char bytes[32];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no randomness for the page secret");
    have += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

HostWindow* window_of(gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  return ref->impl->find(ref->label);
}

// ---- the toplevel ----

GtkWidget* make_toplevel(const WindowOptions& o, const context::AppContext& context) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(widget);
  // The label names the widget, so tools (and tests) find a window by its role.
  gtk_widget_set_name(widget, ("plivor-" + o.label).c_str());
  gtk_window_set_title(gw, o.title.c_str());
  gtk_window_set_role(gw, o.label.c_str());  // how the platform layer and X tools find a surface
  gtk_window_set_decorated(gw, o.decorations);
  gtk_window_set_keep_above(gw, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(gw, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(gw, o.skip_taskbar);
  gtk_window_set_resizable(gw, o.resizable);
  gtk_window_set_default_size(gw, o.width, o.height);
  // The web view asks for a minimum of its own; the window's size is ours to decide. A window
  // with a minimum keeps only that as its request, or its first size would be its minimum.
  if (o.min_width > 0 || o.min_height > 0) gtk_widget_set_size_request(widget, o.min_width, o.min_height);
  else gtk_widget_set_size_request(widget, o.width, o.height);
  gtk_window_move(gw, o.x, o.y);
  if (o.dock) gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_DOCK);
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = o.min_width;
    hints.min_height = o.min_height;
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (const auto& icon = context.window_icon) {
    // The context outlives every window, so the pixbuf may borrow its pixels.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon->pixels.data()),
                                                 GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                 static_cast<int>(icon->height), static_cast<int>(icon->width * 4),
                                                 nullptr, nullptr);
    gtk_window_set_icon(gw, pixbuf);
    g_object_unref(pixbuf);
  }
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  return widget;
}

// ---- page lifecycle ----

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  static constexpr const char* stages[] = {"page started", "page redirected", "page committed", "page loaded"};
  logging::debug("plivor::host", stages[event], {{"window", std::string_view(ref->label)}});
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The process the warm view started now holds a page of the program.
    ref->impl->release_warm_view();
    // A new document starts without listeners.
    if (HostWindow* w = window_of(data)) {
      w->listening.clear();
      w->page_expected = false;
    }
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  ref->impl->heap_trim.page_changed();
  if (ref->impl->config.on_page_loaded) ref->impl->config.on_page_loaded(ref->label);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  // A navigation the policy refused ends here too; that is not a failure of the page.
  if (error && g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  host_log(LogLevel::warn, "window " + ref->label + ": cannot load " + (uri ? uri : "") + ": " +
                               (error ? error->message : "unknown error"));
  return FALSE;
}

void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  // Ended by this program for the exec that follows (an installed update): no crash.
  if (web_engine_ending_for_exec()) {
    host_log(LogLevel::info, "window " + ref->label + ": the web process ended for the program's restart");
    return;
  }
  host_log(LogLevel::error, "window " + ref->label + ": the web process ended (" +
                                (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or stopped") + ")");
}

// ---- navigation ----

// The request's Referer; empty when it has none.
std::string referer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return value ? value : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  Navigation kind = Navigation::other;
  WebKitURIRequest* request = nullptr;
  bool displayable = true;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    request = webkit_response_policy_decision_get_request(response);
    kind = webkit_response_policy_decision_is_main_frame_main_resource(response) ? Navigation::page : Navigation::frame;
    displayable = webkit_response_policy_decision_is_mime_type_supported(response);
  } else {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    request = webkit_navigation_action_get_request(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) kind = Navigation::new_window;
    else if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
      kind = Navigation::link;
  }
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string url = uri ? uri : "";
  const HostWindow* w = window_of(data);
  const std::string referer = referer_of(request);
  switch (judge_navigation(kind, url, ref->impl->config.frame_origin, w && w->page_expected, referer)) {
    case Verdict::allow:
      // Nothing is ever downloaded from inside a window.
      if (displayable) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      host_log(LogLevel::debug, "window " + ref->label + ": refused a download of " + url);
      break;
    case Verdict::open_in_browser:
      if (ref->impl->config.open_link) ref->impl->config.open_link(url);
      else host_log(LogLevel::debug, "window " + ref->label + ": no browser to open " + url + "; link refused");
      break;
    case Verdict::refuse:
      host_log(LogLevel::debug, "window " + ref->label + ": navigation refused: " + url);
      // A frame of the page (a player's) that may not load: whoever drew it hears why.
      if ((kind == Navigation::other || kind == Navigation::frame) && ref->impl->config.on_frame_refused)
        ref->impl->config.on_frame_refused(ref->label, url);
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open asks for a web view without a policy decision first; it never gets one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  if (judge_navigation(Navigation::new_window, url, ref->impl->config.frame_origin) == Verdict::open_in_browser &&
      ref->impl->config.open_link)
    ref->impl->config.open_link(url);
  else
    host_log(LogLevel::debug, "window " + ref->label + ": new window refused: " + url);
  return nullptr;
}

// ---- file drops ----

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag of files from another program. Drags inside the page stay WebKit's.
bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  return false;
}

constexpr std::size_t max_dropped_paths = 1024;

void send_drag(DesktopHost::Impl* impl, HostWindow& w, const char* type, std::optional<json> paths) {
  static constexpr std::pair<std::string_view, WindowEventKind> kinds[] = {{"enter", WindowEventKind::drag_enter},
                                                                          {"over", WindowEventKind::drag_over},
                                                                          {"drop", WindowEventKind::drag_drop},
                                                                          {"leave", WindowEventKind::drag_leave}};
  for (const auto& [name, kind] : kinds) {
    if (name != type) continue;
    WindowEvent event{w.label, kind};
    impl->window_event(event);
  }
  const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.view));
  json payload{{"type", type}, {"position", {{"x", w.drag_x * scale}, {"y", w.drag_y * scale}}}};
  if (paths) payload["paths"] = std::move(*paths);
  impl->deliver(w, std::string(drag_drop_event), dump(payload), w.label);
}

void cancel_leave(HostWindow& w) {
  if (w.pending_leave) g_source_remove(w.pending_leave);
  w.pending_leave = 0;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  HostWindow* w = window_of(data);
  if (!w || !is_file_drag(context)) return FALSE;
  cancel_leave(*w);
  const bool entering = !w->dragging;
  w->dragging = true;
  w->drag_x = x;
  w->drag_y = y;
  send_drag(static_cast<WindowRef*>(data)->impl, *w, entering ? "enter" : "over", std::nullopt);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean leave_now(gpointer data) {
  if (HostWindow* w = window_of(data)) {
    w->pending_leave = 0;
    if (w->dragging && !w->drop_pending) {
      w->dragging = false;
      send_drag(static_cast<WindowRef*>(data)->impl, *w, "leave", std::nullopt);
    }
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  HostWindow* w = window_of(data);
  if (!w || !w->dragging) return;
  // GTK reports a leave just before every drop: wait and see whether the drop follows.
  cancel_leave(*w);
  auto* ref = static_cast<WindowRef*>(data);
  w->pending_leave = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, leave_now, new WindowRef{ref->impl, ref->label},
                                     [](gpointer p) { delete static_cast<WindowRef*>(p); });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  HostWindow* w = window_of(data);
  if (!w || !is_file_drag(context)) return FALSE;
  cancel_leave(*w);
  w->drop_pending = true;
  w->drag_x = x;
  w->drag_y = y;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                  guint time, gpointer data) {
  HostWindow* w = window_of(data);
  if (!w || !w->drop_pending) return;
  w->drop_pending = false;
  w->dragging = false;
  json paths = json::array();
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u && paths.size() < max_dropped_paths; ++u) {
      // Only local files are paths; anything else dropped is ignored.
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.push_back(std::string(path));
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  send_drag(static_cast<WindowRef*>(data)->impl, *w, "drop", paths);
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

// ---- window events ----

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  WindowEvent event{ref->label, WindowEventKind::close_requested};
  ref->impl->window_event(event);
  // The label is copied: the handler may have closed the window itself.
  return event.close_prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  DesktopHost::Impl* impl = ref->impl;
  const std::string label = ref->label;
  // Destroyed from outside (an unprevented close): the host lets go of it here.
  if (auto w = impl->forget(label)) {
    g_object_unref(w->content);
    impl->heap_trim.page_changed();
  }
  WindowEvent event{label, WindowEventKind::destroyed};
  impl->window_event(event);
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  WindowEvent focus{ref->label, WindowEventKind::focus_changed};
  focus.focused = event->in != 0;
  ref->impl->window_event(focus);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  WindowEvent configured{ref->label, WindowEventKind::configured};
  ref->impl->window_event(configured);
  return FALSE;
}

// Runs before the window draws its page. A transparent window (app-paintable) is not cleared by
// the toolkit: the page's translucent pixels would be laid over the last frame at every repaint,
// so a part drawn again turns darker each time. It starts from nothing, or, where no compositing
// manager blends it, from the fill (a window that just grew would show black where the page has
// not drawn yet).
gboolean on_draw_fill(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const HostWindow* w = window_of(data);
  if (!w || !gtk_widget_get_app_paintable(widget)) return FALSE;
  cairo_save(cr);
  if (w->fill) {
    const std::uint32_t rgb = *w->fill;
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  } else {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  }
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

// The pixel at (x, y), logical pixels, of what the paint drew so far; cairo places the paint's
// buffer (offset, scale) where the window's coordinates say.
std::uint32_t drawn_pixel(cairo_t* cr, int x, int y) {
  cairo_surface_t* pixel = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* copy = cairo_create(pixel);
  double dx = x, dy = y;
  cairo_user_to_device(cr, &dx, &dy);
  cairo_set_source_surface(copy, cairo_get_target(cr), -dx, -dy);
  cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
  cairo_paint(copy);
  cairo_destroy(copy);
  cairo_surface_flush(pixel);
  std::uint32_t argb = 0;
  std::memcpy(&argb, cairo_image_surface_get_data(pixel), sizeof argb);
  cairo_surface_destroy(pixel);
  return argb;
}

// A copy of the whole picture the paint drew (it draws the whole window while frames are marked).
void keep_picture(HostWindow& w, GtkWidget* widget, cairo_t* cr) {
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  if (w.shown_picture && (cairo_image_surface_get_width(w.shown_picture) != static_cast<int>(width * sx) ||
                          cairo_image_surface_get_height(w.shown_picture) != static_cast<int>(height * sy))) {
    cairo_surface_destroy(std::exchange(w.shown_picture, nullptr));
  }
  if (!w.shown_picture) {
    w.shown_picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * sx), static_cast<int>(height * sy));
    cairo_surface_set_device_scale(w.shown_picture, sx, sy);
  }
  cairo_t* copy = cairo_create(w.shown_picture);
  double dx = 0, dy = 0;
  cairo_user_to_device(cr, &dx, &dy);
  cairo_set_source_surface(copy, cairo_get_target(cr), -dx, -dy);
  cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
  cairo_paint(copy);
  cairo_destroy(copy);
}

gboolean let_display_go(gpointer data) {
  HostWindow* w = window_of(data);
  if (w && std::exchange(w->holding_display, false)) {
    GdkDisplay* display = gtk_widget_get_display(w->window);
    gdk_x11_display_ungrab(display);
    gdk_display_flush(display);
  }
  return G_SOURCE_REMOVE;
}

// How long a page's frame is held back for the message it goes with.
constexpr gint64 mark_hold_us = 200'000;

// Runs after the page drew into the paint's buffer, where the bar's page marks each frame whose
// drawn region changed (DesktopHost::after_next_paint). A frame whose region has arrived goes to
// the screen with it: the region is written now, ahead of the picture the toolkit copies to the
// window when the paint ends (a region written after would cut the picture where it grew: the
// server keeps no pixels outside a window's shape), and the display is held until that copy has
// gone out, so that no other program (a screen grab, the window manager giving its frame the
// new shape) runs between the two. A frame that came before its message is not shown yet: the
// last picture is drawn again over it, for at most mark_hold_us.
gboolean on_drawn_mark(GtkWidget* widget, cairo_t* cr, gpointer data) {
  HostWindow* w = window_of(data);
  if (!w || !w->mark_at) return FALSE;
  const auto [x, y] = *w->mark_at;
  if (!cairo_in_clip(cr, x + 0.5, y + 0.5)) return FALSE;  // this paint did not draw there
  const std::uint32_t argb = drawn_pixel(cr, x, y);
  const bool marked = (argb >> 24) == 0xff;
  const std::uint32_t mark = argb & 0xffffff;
  if (marked && w->awaited_mark && w->after_paint && mark == w->awaited_mark->rgb) {
    w->shown_mark = mark;
    w->held_since = 0;
    if (GdkDisplay* display = gtk_widget_get_display(widget); GDK_IS_X11_DISPLAY(display)) {
      gdk_x11_display_grab(display);
      w->holding_display = true;  // on_after_paint lets go
      // However this paint ends (a clock the window got since), the display is never kept.
      auto* ref = static_cast<WindowRef*>(data);
      g_timeout_add_full(G_PRIORITY_HIGH, 50, let_display_go, new WindowRef{ref->impl, ref->label},
                         [](gpointer p) { delete static_cast<WindowRef*>(p); });
    }
    run_after_paint(*w);
  } else if (marked && w->shown_mark != 0 && mark != w->shown_mark && w->shown_picture) {
    const gint64 now = g_get_monotonic_time();
    if (w->held_since == 0) w->held_since = now;
    if (now - w->held_since < mark_hold_us) {
      cairo_save(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, w->shown_picture, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      return FALSE;
    }
    w->shown_mark = mark;  // its message is lost: shown as it is
    w->held_since = 0;
  } else {
    if (marked && w->shown_mark == 0) w->shown_mark = mark;
    w->held_since = 0;
  }
  keep_picture(*w, widget, cr);
  return FALSE;
}

}  // namespace

std::string_view window_event_name(WindowEventKind kind) {
  switch (kind) {
    case WindowEventKind::close_requested: return "CloseRequested";
    case WindowEventKind::destroyed: return "Destroyed";
    case WindowEventKind::focus_changed: return "Focused";
    case WindowEventKind::configured: return "Configured";
    case WindowEventKind::drag_enter: return "DragDrop(Enter)";
    case WindowEventKind::drag_over: return "DragDrop(Over)";
    case WindowEventKind::drag_drop: return "DragDrop(Drop)";
    case WindowEventKind::drag_leave: return "DragDrop(Leave)";
  }
  return "Other";
}

void DesktopHost::Impl::window_event(WindowEvent& event) {
  if (config.on_window_event) config.on_window_event(event);
}

void DesktopHost::Impl::attach_window_events(HostWindow& w) {
  connect_for_window(w.window, "delete-event", G_CALLBACK(on_delete), this, w.label);
  connect_for_window(w.window, "destroy", G_CALLBACK(on_destroy), this, w.label);
  connect_for_window(w.window, "focus-in-event", G_CALLBACK(on_focus), this, w.label);
  connect_for_window(w.window, "focus-out-event", G_CALLBACK(on_focus), this, w.label);
  connect_for_window(w.window, "configure-event", G_CALLBACK(on_configure), this, w.label);
  connect_for_window(w.window, "draw", G_CALLBACK(on_draw_fill), this, w.label);
  g_signal_connect_data(w.window, "draw", G_CALLBACK(on_drawn_mark), new WindowRef{this, w.label},
                        [](gpointer p, GClosure*) { delete static_cast<WindowRef*>(p); }, G_CONNECT_AFTER);
}

void DesktopHost::Impl::attach_navigation_policy(HostWindow& w) {
  connect_for_window(w.view, "decide-policy", G_CALLBACK(on_decide_policy), this, w.label);
  connect_for_window(w.view, "create", G_CALLBACK(on_create), this, w.label);
}

void DesktopHost::Impl::attach_file_drops(HostWindow& w) {
  connect_for_window(w.view, "drag-motion", G_CALLBACK(on_drag_motion), this, w.label);
  connect_for_window(w.view, "drag-leave", G_CALLBACK(on_drag_leave), this, w.label);
  connect_for_window(w.view, "drag-drop", G_CALLBACK(on_drag_drop), this, w.label);
  connect_for_window(w.view, "drag-data-received", G_CALLBACK(on_drag_data), this, w.label);
}

std::expected<void, std::string> DesktopHost::Impl::create_impl(const WindowOptions& o) {
  if (!context::window_from_label(o.label)) return std::unexpected("unknown window label `" + o.label + "`");
  if (windows.contains(o.label)) return std::unexpected("window `" + o.label + "` already exists");
  auto w = std::make_unique<HostWindow>();
  w->label = o.label;
  w->secret = random_hex();
  w->delivery_key = random_hex();
  w->window = make_toplevel(o, *config.context);
  w->min_width = o.min_width;
  w->min_height = o.min_height;

  w->content = webkit_user_content_manager_new();
  attach_bridge(*w);
  // Every window shares one web process: the one the warm view started, or the first window's.
  WebKitWebView* related = warm_view ? warm_view : windows.empty() ? nullptr : windows.begin()->second->view;
  w->view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                   "user-content-manager", w->content, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                   "user-content-manager", w->content, nullptr));
  apply_web_view_settings(w->view, config.software_rendering);
  if (o.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  connect_for_window(w->view, "load-changed", G_CALLBACK(on_load_changed), this, o.label);
  connect_for_window(w->view, "load-failed", G_CALLBACK(on_load_failed), this, o.label);
  connect_for_window(w->view, "web-process-terminated", G_CALLBACK(on_process_gone), this, o.label);
  attach_navigation_policy(*w);
  attach_file_drops(*w);
  attach_drag_presses(*w);
  attach_provider_identity(*w);
  attach_window_events(*w);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));
  gtk_widget_realize(w->window);
  std::string url = std::string(app_origin) + "/" + (o.url.starts_with("/") ? o.url.substr(1) : o.url);
  if (o.load_on_show && !o.visible) w->pending_url = std::move(url);
  else webkit_web_view_load_uri(w->view, url.c_str());
  if (o.visible) gtk_widget_show(w->window);
  {
    std::lock_guard lock(labels_mutex);
    labels.insert(o.label);
  }
  windows.emplace(o.label, std::move(w));
  logging::debug("plivor::host", "window created", {{"window", std::string_view(o.label)}});
  return {};
}

void DesktopHost::Impl::set_concealed(HostWindow& w, bool concealed) {
  if (w.concealed == concealed) return;
  w.concealed = concealed;
  gtk_widget_set_opacity(w.window, concealed ? 0.0 : 1.0);
  if (GdkWindow* gdk = gtk_widget_get_window(w.window)) {
    if (concealed) {
      cairo_region_t* empty = cairo_region_create();
      gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
      cairo_region_destroy(empty);
    } else {
      gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
  }
}

std::unique_ptr<HostWindow> DesktopHost::Impl::forget(const std::string& label) {
  auto it = windows.find(label);
  if (it == windows.end()) return nullptr;
  std::unique_ptr<HostWindow> w = std::move(it->second);
  windows.erase(it);
  {
    std::lock_guard lock(labels_mutex);
    labels.erase(label);
  }
  cancel_leave(*w);
  end_mark_wait(*w);
  if (std::exchange(w->holding_display, false)) gdk_x11_display_ungrab(gtk_widget_get_display(w->window));
  if (w->shown_picture) cairo_surface_destroy(std::exchange(w->shown_picture, nullptr));
  detach_bridge(*w);
  return w;
}

void DesktopHost::Impl::release_warm_view() {
  if (!warm_view) return;
  gtk_widget_destroy(GTK_WIDGET(warm_view));
  g_object_unref(std::exchange(warm_view, nullptr));
}

void DesktopHost::Impl::close_impl(const std::string& label) {
  std::unique_ptr<HostWindow> w = forget(label);
  if (!w) return;
  gtk_widget_destroy(w->window);
  g_object_unref(w->content);
  heap_trim.page_changed();
}

}  // namespace plivor::app::host
