// X11 and GTK 3 implementation of the platform backend.
//
// Our own toplevels are GTK windows found by their window role (the surface label); their input
// region, stacking state and moves go through GDK so that they stay in order with the toolkit's
// own requests. The proxy window, the struts, the monitor list and the root window's property
// news live on a connection of our own, watched by a source on the GLib main loop.

#include "app/platform/x11_backend.hpp"
#include "app/host/main_thread.hpp"
#include "app/platform/monitor.hpp"
#include "app/platform/strut.hpp"

// X headers last: their macros (Status, None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "app/platform/linux/x11_util.hpp"

namespace plivor::app::platform {

std::unique_ptr<HookSource> make_x11_hook_source(const std::string& display_name);

namespace {

// The hook thread has a connection of its own; Xlib must know threads exist before any
// connection opens, which a static initialiser guarantees.
[[maybe_unused]] const Status x11_threads = XInitThreads();

using config::BarPosition;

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

class X11Backend;

// The GLib source that dispatches the events of our own connection.
struct EventSource {
  GSource source;
  X11Backend* backend;
  Display* display;
  gpointer tag;
};

class X11Backend final : public Backend {
 public:
  X11Backend(GdkDisplay* gdk, Display* own) : gdk_(gdk), gdk_x_(gdk_x11_display_get_xdisplay(gdk)), dpy_(own) {
    root_ = DefaultRootWindow(dpy_);
    x11::own_display(dpy_);
    atoms();
    int error_base = 0;
    randr_ = XRRQueryExtension(dpy_, &randr_event_, &error_base);
    // Root news: the work area, the active window, the window manager's check window.
    XSelectInput(dpy_, root_, PropertyChangeMask);
    if (randr_) XRRSelectInput(dpy_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    wm_check_ = read_window(root_, a_wm_check_).value_or(0);
    update_scale();
    monitors_handler_ = g_signal_connect(gdk_display_get_default_screen(gdk_), "monitors-changed",
                                         G_CALLBACK(+[](GdkScreen*, gpointer self) {
                                           static_cast<X11Backend*>(self)->monitors_changed();
                                         }),
                                         this);
    static GSourceFuncs funcs = {&EventSourcePrepare, &EventSourceCheck, &EventSourceDispatch, nullptr, nullptr, nullptr};
    auto* src = reinterpret_cast<EventSource*>(g_source_new(&funcs, sizeof(EventSource)));
    src->backend = this;
    src->display = dpy_;
    src->tag = g_source_add_unix_fd(&src->source, ConnectionNumber(dpy_), G_IO_IN);
    g_source_attach(&src->source, nullptr);
    source_ = &src->source;
    XFlush(dpy_);
  }

  ~X11Backend() override {
    g_signal_handler_disconnect(gdk_display_get_default_screen(gdk_), monitors_handler_);
    std::vector<NativeWindow> bars;
    for (auto& [xid, _] : bars_) bars.push_back(xid);
    for (NativeWindow xid : bars) unwatch_bar(xid);
    g_source_destroy(source_);
    g_source_unref(source_);
    x11::disown_display(dpy_);
    XCloseDisplay(dpy_);
  }

  // ---- loop ----
  bool on_window_thread() const override { return host::on_main_thread(); }
  bool post(std::function<void()> fn) override {
    host::post_to_main(std::move(fn));
    return true;
  }
  bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_timer, new Timer{std::move(fn)},
                       free_timer);
    return true;
  }

  // ---- windows ----
  std::expected<NativeWindow, Error> resolve(std::string_view label) override {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l; l = l->next) {
      const char* role = gtk_window_get_role(GTK_WINDOW(l->data));
      if (role && label == role) {
        found = GTK_WINDOW(l->data);
        break;
      }
    }
    g_list_free(all);
    if (!found) return fail("no window `" + std::string(label) + "`");
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(found));
    if (!gdk) return fail("window `" + std::string(label) + "` has no native window yet");
    return static_cast<NativeWindow>(GDK_WINDOW_XID(gdk));
  }

  void set_events(BackendEvents* events) override { events_ = events; }

  Result watch_bar(NativeWindow xid) override {
    GtkWidget* widget = widget_of(xid);
    if (!widget) return fail("window " + std::to_string(xid) + " is not one of ours");
    if (bars_.contains(xid)) return {};
    Watched w{widget, {}};
    auto connect = [&](const char* signal, GCallback cb) {
      w.handlers.push_back(g_signal_connect(widget, signal, cb, this));
    };
    connect("configure-event", G_CALLBACK(+[](GtkWidget* wd, GdkEvent*, gpointer self) -> gboolean {
              static_cast<X11Backend*>(self)->bar_event(wd, 0);
              return FALSE;
            }));
    connect("notify::scale-factor", G_CALLBACK(+[](GtkWidget* wd, GParamSpec*, gpointer self) {
              static_cast<X11Backend*>(self)->bar_event(wd, 1);
            }));
    connect("destroy", G_CALLBACK(+[](GtkWidget* wd, gpointer self) { static_cast<X11Backend*>(self)->bar_event(wd, 2); }));
    connect("unrealize",
            G_CALLBACK(+[](GtkWidget* wd, gpointer self) { static_cast<X11Backend*>(self)->bar_event(wd, 3); }));
    bars_.emplace(xid, std::move(w));
    refresh_cache(xid);
    return {};
  }

  void unwatch_bar(NativeWindow xid) override {
    auto it = bars_.find(xid);
    if (it == bars_.end()) return;
    for (gulong id : it->second.handlers) g_signal_handler_disconnect(it->second.widget, id);
    bars_.erase(it);
  }

  Result write_input_shape(NativeWindow xid, const InputShape& shape) override {
    GtkWidget* widget = widget_of(xid);
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk) return fail("window " + std::to_string(xid) + " is gone");
    // A concealed window keeps its empty region whatever the pointer does (the host set it).
    const bool concealed = gtk_widget_get_opacity(widget) == 0.0;
    if (concealed || (shape && shape->empty())) {
      cairo_region_t* empty = cairo_region_create();
      gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
      cairo_region_destroy(empty);
    } else if (!shape) {
      gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    } else {
      const int scale = gdk_window_get_scale_factor(gdk);
      cairo_region_t* region = cairo_region_create();
      for (const Rect& r : *shape) {
        cairo_rectangle_int_t cr{r.x / scale, r.y / scale, static_cast<int>(r.w) / scale, static_cast<int>(r.h) / scale};
        cairo_region_union_rectangle(region, &cr);
      }
      gdk_window_input_shape_combine_region(gdk, region, 0, 0);
      cairo_region_destroy(region);
    }
    gdk_display_flush(gdk_);
    std::lock_guard lock(cache_mutex_);
    cache_[xid].shape = shape;
    return {};
  }

  Result set_always_on_top(NativeWindow xid, bool on) override {
    return stacking_flag(xid, on, gtk_window_set_keep_above, gdk_window_raise);
  }
  Result set_always_on_bottom(NativeWindow xid, bool on) override {
    return stacking_flag(xid, on, gtk_window_set_keep_below, gdk_window_lower);
  }

  bool always_on_top(NativeWindow xid) override {
    GtkWidget* widget = widget_of(xid);
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE);
  }

  std::expected<std::int32_t, Error> client_height(NativeWindow xid) override {
    auto geometry = client_geometry(gdk_x_, xid);
    if (!geometry) return std::unexpected(geometry.error());
    return static_cast<std::int32_t>(geometry->h);
  }

  std::expected<Bounds, Error> frame(NativeWindow xid) override {
    auto geometry = client_geometry(gdk_x_, xid);
    if (!geometry) return std::unexpected(geometry.error());
    const auto extents = x11::cardinals(gdk_x_, xid, x11::atom(gdk_x_, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
    long l = 0, r = 0, t = 0, b = 0;
    if (extents && extents->size() == 4) {
      l = static_cast<long>((*extents)[0]);
      r = static_cast<long>((*extents)[1]);
      t = static_cast<long>((*extents)[2]);
      b = static_cast<long>((*extents)[3]);
    }
    return Bounds{saturate_i32(geometry->x - l), saturate_i32(geometry->y - t),
                  saturate_i32(std::int64_t{geometry->x} + geometry->w + r),
                  saturate_i32(std::int64_t{geometry->y} + geometry->h + b)};
  }

  Result move(NativeWindow xid, Point p) override {
    GtkWidget* widget = widget_of(xid);
    if (!widget || !GTK_IS_WINDOW(widget)) return fail("window " + std::to_string(xid) + " is gone");
    const int scale = gtk_widget_get_scale_factor(widget);
    gtk_window_move(GTK_WINDOW(widget), static_cast<int>(std::lround(double(p.x) / scale)),
                    static_cast<int>(std::lround(double(p.y) / scale)));
    gdk_display_flush(gdk_);
    return {};
  }

  std::expected<MonitorArea, Error> monitor_of(NativeWindow xid) override {
    auto geometry = client_geometry(gdk_x_, xid);
    if (!geometry) return std::unexpected(geometry.error());
    std::lock_guard lock(x_mutex_);
    auto monitors = monitor_bounds();
    if (monitors.empty()) return fail("the X server reports no monitor");
    const Bounds window = to_bounds(*geometry);
    const Bounds* best = &monitors.front();
    std::int64_t best_area = -1;
    for (const Bounds& m : monitors) {
      if (const std::int64_t a = area(intersect(m, window)); a > best_area) {
        best = &m;
        best_area = a;
      }
    }
    bar_monitor_ = *best;  // where a full-screen window matters
    return MonitorArea{*best, work_area_of(*best, 0)};
  }

  std::expected<std::vector<StackedClient>, Error> stacking() override {
    std::lock_guard lock(x_mutex_);
    auto list = x11::cardinals(dpy_, root_, a_stacking_, XA_WINDOW);
    if (!list) return fail("the window manager publishes no _NET_CLIENT_LIST_STACKING");
    std::vector<StackedClient> out;
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
      StackedClient c;
      c.window = *it;
      if (auto types = x11::cardinals(dpy_, *it, a_type_, XA_ATOM))
        c.dock = std::find(types->begin(), types->end(), a_type_dock_) != types->end();
      if (auto g = client_geometry(dpy_, *it)) c.frame = to_bounds(*g);
      out.push_back(c);
    }
    (void)x11::take_error(dpy_);
    return out;
  }

  Result restack_below(NativeWindow xid, NativeWindow sibling) override {
    std::lock_guard lock(x_mutex_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = x11::atom(dpy_, "_NET_RESTACK_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager-like tool: always honoured
    e.xclient.data.l[1] = static_cast<long>(sibling);
    e.xclient.data.l[2] = Below;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy_);
    return {};
  }

  std::expected<std::optional<NativeWindow>, Error> toplevel_under_pointer() override {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("no pointer device");
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    if (!under) return std::optional<NativeWindow>{};
    GdkWindow* top = gdk_window_get_toplevel(under);
    return std::optional<NativeWindow>(static_cast<NativeWindow>(GDK_WINDOW_XID(top)));
  }

  // ---- any thread ----
  std::expected<double, Error> scale(NativeWindow xid) override {
    if (on_window_thread()) refresh_cache(xid);
    std::lock_guard lock(cache_mutex_);
    auto it = cache_.find(xid);
    if (it == cache_.end() || it->second.scale <= 0) return fail("window " + std::to_string(xid) + " has no known scale");
    return it->second.scale;
  }

  std::expected<Point, Error> screen_to_client(NativeWindow xid, Point screen) override {
    if (on_window_thread()) refresh_cache(xid);
    std::lock_guard lock(cache_mutex_);
    auto it = cache_.find(xid);
    if (it == cache_.end() || !it->second.origin) return fail("window " + std::to_string(xid) + " has no known position");
    return Point{saturate_i32(std::int64_t{screen.x} - it->second.origin->x),
                 saturate_i32(std::int64_t{screen.y} - it->second.origin->y)};
  }

  std::expected<InputShape, Error> read_input_shape(NativeWindow xid) override {
    if (on_window_thread()) {
      // The toolkit's connection, so that its queued shape requests are seen.
      auto geometry = client_geometry(gdk_x_, xid);
      if (!geometry) return std::unexpected(geometry.error());
      int count = 0, ordering = 0;
      XRectangle* rects = XShapeGetRectangles(gdk_x_, xid, ShapeInput, &count, &ordering);
      InputShape shape = std::vector<Rect>{};
      for (int i = 0; i < count; ++i) shape->push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
      if (rects) XFree(rects);
      if (count == 1 && (*shape)[0] == Rect{0, 0, geometry->w, geometry->h}) shape = whole_window_input;
      std::lock_guard lock(cache_mutex_);
      cache_[xid].shape = shape;
      return shape;
    }
    std::lock_guard lock(cache_mutex_);
    auto it = cache_.find(xid);
    if (it == cache_.end()) return fail("window " + std::to_string(xid) + " has no known input region");
    return it->second.shape;
  }

  std::expected<Point, Error> cursor() override {
    std::lock_guard lock(x_mutex_);
    return x11::query_pointer(dpy_, root_);
  }

  // ---- proxy ----
  std::expected<NativeWindow, Error> create_proxy() override {
    std::lock_guard lock(x_mutex_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = False;
    const Window proxy = XCreateWindow(dpy_, root_, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect, &attributes);
    if (!proxy) return fail("XCreateWindow failed");
    XClassHint class_hint{const_cast<char*>("plivor"), const_cast<char*>("plivor.AppBarProxy")};
    XSetClassHint(dpy_, proxy, &class_hint);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;  // never focused
    XSetWMHints(dpy_, proxy, &hints);
    x11::set_cardinals(dpy_, proxy, a_type_, XA_ATOM, {a_type_dock_});
    x11::set_cardinals(dpy_, proxy, x11::atom(dpy_, "_NET_WM_STATE"), XA_ATOM,
                       {x11::atom(dpy_, "_NET_WM_STATE_SKIP_TASKBAR"), x11::atom(dpy_, "_NET_WM_STATE_SKIP_PAGER")});
    x11::set_cardinals(dpy_, proxy, x11::atom(dpy_, "_NET_WM_DESKTOP"), XA_CARDINAL, {0xFFFFFFFFul});
    // Nothing to see and nothing to click: it only stands for the bar's strip.
    XShapeCombineRectangles(dpy_, proxy, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XShapeCombineRectangles(dpy_, proxy, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XSelectInput(dpy_, proxy, StructureNotifyMask);
    if (int code = x11::take_error(dpy_)) return std::unexpected(x11::error_text(dpy_, code, "failed to set up the proxy"));
    return static_cast<NativeWindow>(proxy);
  }

  Result destroy_proxy(NativeWindow proxy) override {
    std::lock_guard lock(x_mutex_);
    if (proxy == registered_proxy_) registered_proxy_ = 0;
    XDestroyWindow(dpy_, proxy);
    if (int code = x11::take_error(dpy_)) return std::unexpected(x11::error_text(dpy_, code, "XDestroyWindow failed"));
    return {};
  }

  Result register_proxy(NativeWindow proxy) override {
    std::lock_guard lock(x_mutex_);
    XMapWindow(dpy_, proxy);
    if (int code = x11::take_error(dpy_)) return std::unexpected(x11::error_text(dpy_, code, "XMapWindow failed"));
    registered_proxy_ = proxy;
    map_attempts_ = 0;
    keep_mapped_later(proxy);
    fullscreen_ = fullscreen_on_bar_monitor(true);  // only changes from here on are news
    return {};
  }

  Result remove_proxy(NativeWindow proxy) override {
    std::lock_guard lock(x_mutex_);
    XDeleteProperty(dpy_, proxy, a_strut_partial_);
    XDeleteProperty(dpy_, proxy, a_strut_);
    XWithdrawWindow(dpy_, proxy, DefaultScreen(dpy_));
    if (proxy == registered_proxy_) registered_proxy_ = 0;
    if (int code = x11::take_error(dpy_)) return std::unexpected(x11::error_text(dpy_, code, "XWithdrawWindow failed"));
    wait_until_released(proxy);
    return {};
  }

  std::expected<Bounds, Error> query_position(NativeWindow proxy, BarPosition edge, const Bounds& monitor) override {
    std::lock_guard lock(x_mutex_);
    return area_left_by_struts(edge, monitor, struts_except(proxy), screen_height());
  }

  std::expected<Bounds, Error> set_position(NativeWindow proxy, BarPosition edge, const Bounds& requested) override {
    std::lock_guard lock(x_mutex_);
    const StrutPartial s = strut_for_strip(edge, requested, screen_height());
    x11::set_cardinals(dpy_, proxy, a_strut_partial_, XA_CARDINAL, std::vector<unsigned long>(s.begin(), s.end()));
    x11::set_cardinals(dpy_, proxy, a_strut_, XA_CARDINAL, {s[0], s[1], s[2], s[3]});
    if (int code = x11::take_error(dpy_)) return std::unexpected(x11::error_text(dpy_, code, "XChangeProperty failed"));
    own_strip_ = {proxy, edge, requested};
    return requested;
  }

  Result move_proxy(NativeWindow proxy, const Bounds& area) override {
    std::lock_guard lock(x_mutex_);
    XMoveResizeWindow(dpy_, proxy, area.left, area.top, static_cast<unsigned>(std::max<std::int64_t>(1, area.width())),
                      static_cast<unsigned>(std::max<std::int64_t>(1, area.height())));
    if (int code = x11::take_error(dpy_)) return std::unexpected(x11::error_text(dpy_, code, "XMoveResizeWindow failed"));
    return {};
  }

  // ---- monitors ----
  std::expected<MonitorReading, Error> read_monitors(NativeWindow own_proxy) override {
    std::lock_guard lock(x_mutex_);
    if (!randr_) return fail("the X server has no RandR extension");
    int count = 0;
    XRRMonitorInfo* infos = XRRGetMonitors(dpy_, root_, True, &count);
    if (!infos) return fail("the X server answered no RandR monitor list");
    MonitorReading reading;
    const Atom edid = x11::atom(dpy_, "EDID");
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy_, root_);
    for (int i = 0; i < count; ++i) {
      const XRRMonitorInfo& m = infos[i];
      MonitorRecord record;
      record.bounds = {m.x, m.y, static_cast<std::uint32_t>(std::max(0, m.width)),
                       static_cast<std::uint32_t>(std::max(0, m.height))};
      if (m.noutput > 0) {
        if (XRROutputInfo* output = resources ? XRRGetOutputInfo(dpy_, resources, m.outputs[0]) : nullptr) {
          record.device_name = std::string(output->name, static_cast<std::size_t>(output->nameLen));
          XRRFreeOutputInfo(output);
        }
        if (auto block = output_property(m.outputs[0], edid); block && block->size() >= 128 && record.device_name) {
          std::span<const std::uint8_t> base(block->data(), 128);
          record.device_path = *record.device_name + "/" + lower_hex(base);
          record.friendly_name = edid_product_name(base);
        }
      } else if (char* name = XGetAtomName(dpy_, m.name)) {
        record.device_name = name;
        XFree(name);
      }
      record.work_area = to_rect(work_area_of(to_bounds(record.bounds), own_proxy));
      record.scale_factor = scale_.load();
      if (m.primary) reading.primary = record;
      reading.monitors.push_back(std::move(record));
    }
    XRRFreeMonitors(infos);
    if (resources) XRRFreeScreenResources(resources);
    (void)x11::take_error(dpy_);
    if (!reading.primary) {
      for (const auto& r : reading.monitors)
        if (r.bounds.x <= 0 && r.bounds.y <= 0 && std::int64_t{r.bounds.x} + r.bounds.w > 0 &&
            std::int64_t{r.bounds.y} + r.bounds.h > 0)
          reading.primary = r;
    }
    return reading;
  }

  std::unique_ptr<HookSource> make_hook_source() override { return make_x11_hook_source(DisplayString(dpy_)); }

  // ---- events of our own connection ----
  void dispatch() {
    std::vector<XEvent> events;
    {
      std::lock_guard lock(x_mutex_);
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        events.push_back(e);
      }
    }
    bool work_area = false, fullscreen = false, rearm = false, display = false, wm = false;
    for (XEvent& e : events) {
      if (e.type == UnmapNotify && e.xunmap.window == registered_proxy_) {
        keep_mapped_later(registered_proxy_);
      } else if (e.type == MapNotify || e.type == UnmapNotify) {
        continue;
      } else if (e.type == PropertyNotify && e.xproperty.window == root_) {
        if (e.xproperty.atom == a_workarea_) work_area = true;
        else if (e.xproperty.atom == a_active_) fullscreen = rearm = true;
        else if (e.xproperty.atom == a_wm_check_) wm = true;
      } else if (e.type == DestroyNotify) {
        fullscreen = true;
        if (e.xdestroywindow.window == watched_active_) rearm = true;
      } else if (e.type == PropertyNotify || e.type == ConfigureNotify) {
        fullscreen = true;  // the active window's state or position
      } else if (randr_ && (e.type == randr_event_ + RRScreenChangeNotify || e.type == randr_event_ + RRNotify)) {
        XRRUpdateConfiguration(&e);
        display = true;
      }
    }
    if (!events_) return;
    if (display) events_->display_changed();
    const NativeWindow proxy = registered_proxy_;
    if (wm) {
      std::optional<Window> check;
      {
        std::lock_guard lock(x_mutex_);
        check = read_window(root_, a_wm_check_);
      }
      // A new window manager announced itself: it knows nothing of our strip yet.
      if (check && *check && *check != wm_check_) {
        wm_check_ = *check;
        if (proxy) events_->window_manager_restarted(proxy);
      }
    }
    if (work_area && proxy) events_->proxy_work_area_changed(proxy);
    if (fullscreen && registered_proxy_) {
      bool now;
      {
        std::lock_guard lock(x_mutex_);
        now = fullscreen_on_bar_monitor(rearm);
      }
      if (now != fullscreen_) {
        fullscreen_ = now;
        events_->proxy_fullscreen_changed(registered_proxy_, now);
      }
    }
  }

  Display* own_display() const { return dpy_; }

 private:
  struct Watched {
    GtkWidget* widget;
    std::vector<gulong> handlers;
  };
  struct Cached {
    double scale = 0.0;
    std::optional<Point> origin;
    InputShape shape;
  };
  struct OwnStrip {
    NativeWindow proxy = 0;
    BarPosition edge = BarPosition::bottom;
    Bounds strip;
  };

  // Sets or clears one stacking state; setting it also restacks, so that a repeat restacks.
  Result stacking_flag(NativeWindow xid, bool on, void (*set)(GtkWindow*, gboolean), void (*restack)(GdkWindow*)) {
    GtkWidget* widget = widget_of(xid);
    if (!widget || !GTK_IS_WINDOW(widget)) return fail("window " + std::to_string(xid) + " is gone");
    set(GTK_WINDOW(widget), on);
    if (on) {
      if (GdkWindow* gdk = gtk_widget_get_window(widget)) restack(gdk);
    }
    gdk_display_flush(gdk_);
    return {};
  }

  static gboolean EventSourcePrepare(GSource* s, gint* timeout) {
    *timeout = -1;
    auto* src = reinterpret_cast<EventSource*>(s);
    return XEventsQueued(src->display, QueuedAlready) > 0;
  }
  static gboolean EventSourceCheck(GSource* s) {
    auto* src = reinterpret_cast<EventSource*>(s);
    return (g_source_query_unix_fd(s, src->tag) & G_IO_IN) || XEventsQueued(src->display, QueuedAlready) > 0;
  }
  static gboolean EventSourceDispatch(GSource* s, GSourceFunc, gpointer) {
    try {
      reinterpret_cast<EventSource*>(s)->backend->dispatch();
    } catch (...) {
    }
    return G_SOURCE_CONTINUE;
  }

  void atoms() {
    a_workarea_ = x11::atom(dpy_, "_NET_WORKAREA");
    a_active_ = x11::atom(dpy_, "_NET_ACTIVE_WINDOW");
    a_wm_check_ = x11::atom(dpy_, "_NET_SUPPORTING_WM_CHECK");
    a_stacking_ = x11::atom(dpy_, "_NET_CLIENT_LIST_STACKING");
    a_clients_ = x11::atom(dpy_, "_NET_CLIENT_LIST");
    a_type_ = x11::atom(dpy_, "_NET_WM_WINDOW_TYPE");
    a_type_dock_ = x11::atom(dpy_, "_NET_WM_WINDOW_TYPE_DOCK");
    a_strut_ = x11::atom(dpy_, "_NET_WM_STRUT");
    a_strut_partial_ = x11::atom(dpy_, "_NET_WM_STRUT_PARTIAL");
    a_state_ = x11::atom(dpy_, "_NET_WM_STATE");
    a_fullscreen_ = x11::atom(dpy_, "_NET_WM_STATE_FULLSCREEN");
    a_desktop_ = x11::atom(dpy_, "_NET_CURRENT_DESKTOP");
  }

  GtkWidget* widget_of(NativeWindow xid) {
    GdkWindow* gdk = gdk_x11_window_lookup_for_display(gdk_, static_cast<Window>(xid));
    if (!gdk) return nullptr;
    gpointer widget = nullptr;
    gdk_window_get_user_data(gdk, &widget);
    return widget ? GTK_WIDGET(widget) : nullptr;
  }

  void refresh_cache(NativeWindow xid) {
    GtkWidget* widget = widget_of(xid);
    if (!widget) return;
    Window child = 0;
    int x = 0, y = 0;
    const bool known = XTranslateCoordinates(gdk_x_, static_cast<Window>(xid), DefaultRootWindow(gdk_x_), 0, 0, &x, &y,
                                             &child);
    std::lock_guard lock(cache_mutex_);
    Cached& c = cache_[xid];
    c.scale = gtk_widget_get_scale_factor(widget);
    if (known) c.origin = Point{x, y};
  }

  void bar_event(GtkWidget* widget, int kind) {
    NativeWindow xid = 0;
    for (auto& [id, w] : bars_)
      if (w.widget == widget) xid = id;
    if (!xid) return;
    if (kind <= 1) refresh_cache(xid);
    if (!events_) return;
    switch (kind) {
      case 0: {
        auto f = frame(xid);
        events_->bar_configured(xid, f ? std::optional<Point>(Point{f->left, f->top}) : std::nullopt);
        break;
      }
      case 1: events_->bar_scale_changed(xid); break;
      case 2: events_->bar_destroying(xid); break;
      default: events_->bar_unrealized(xid); break;
    }
  }

  void monitors_changed() {
    update_scale();
    if (events_) events_->display_changed();
  }

  void update_scale() {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_);
    if (!monitor && gdk_display_get_n_monitors(gdk_) > 0) monitor = gdk_display_get_monitor(gdk_, 0);
    scale_ = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  }

  static std::expected<Rect, Error> client_geometry(Display* d, NativeWindow xid) {
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, static_cast<Window>(xid), &root, &x, &y, &w, &h, &border, &depth))
      return fail("window " + std::to_string(xid) + " has no geometry");
    if (!XTranslateCoordinates(d, static_cast<Window>(xid), root, 0, 0, &x, &y, &child))
      return fail("window " + std::to_string(xid) + " is on another screen");
    return Rect{x, y, w, h};
  }

  std::optional<Window> read_window(Window w, Atom property) {
    auto v = x11::cardinals(dpy_, w, property, XA_WINDOW);
    if (!v || v->empty()) return std::nullopt;
    return static_cast<Window>((*v)[0]);
  }

  // A window manager that is just starting can swallow a map request: while the proxy stands
  // for a reservation, look again shortly and map it again (at most 20 times in a row).
  void keep_mapped_later(NativeWindow proxy) {
    std::weak_ptr<int> alive = alive_;
    post_after(std::chrono::milliseconds(100), [this, alive, proxy] {
      if (alive.expired() || registered_proxy_ != proxy) return;
      std::lock_guard lock(x_mutex_);
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(dpy_, static_cast<Window>(proxy), &attributes)) return;
      if (attributes.map_state != IsUnmapped || ++map_attempts_ > 20) return;
      XMapWindow(dpy_, static_cast<Window>(proxy));
      XFlush(dpy_);
      keep_mapped_later(proxy);
    });
  }

  // A window manager lets go of a withdrawn window in its own time; a map before that would be
  // swallowed, so a registration right after a removal waits (at most 500 ms) for it.
  void wait_until_released(NativeWindow proxy) {
    if (!read_window(root_, a_wm_check_).value_or(0)) return;
    for (int i = 0; i < 100; ++i) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      const bool known = XQueryTree(dpy_, static_cast<Window>(proxy), &root, &parent, &children, &count);
      if (children) XFree(children);
      if (!known || parent == root_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::int32_t screen_height() { return DisplayHeight(dpy_, DefaultScreen(dpy_)); }

  std::vector<StrutPartial> struts_except(NativeWindow proxy) {
    std::vector<StrutPartial> out;
    auto clients = x11::cardinals(dpy_, root_, a_clients_, XA_WINDOW);
    if (!clients) return out;
    for (unsigned long c : *clients) {
      if (c == proxy) continue;
      if (auto partial = x11::cardinals(dpy_, c, a_strut_partial_, XA_CARDINAL); partial && partial->size() >= 12) {
        StrutPartial s{};
        for (std::size_t i = 0; i < 12; ++i) s[i] = static_cast<std::uint32_t>((*partial)[i]);
        out.push_back(s);
      } else if (auto plain = x11::cardinals(dpy_, c, a_strut_, XA_CARDINAL); plain && plain->size() >= 4) {
        StrutPartial s{};
        for (std::size_t i = 0; i < 4; ++i) s[i] = static_cast<std::uint32_t>((*plain)[i]);
        s[9] = s[11] = 0xFFFFFFFFu;  // a plain strut spans the whole edge
        out.push_back(s);
      }
    }
    (void)x11::take_error(dpy_);
    return out;
  }

  std::vector<Bounds> monitor_bounds() {
    std::vector<Bounds> out;
    if (randr_) {
      int count = 0;
      if (XRRMonitorInfo* infos = XRRGetMonitors(dpy_, root_, True, &count)) {
        for (int i = 0; i < count; ++i)
          out.push_back(to_bounds(Rect{infos[i].x, infos[i].y, static_cast<std::uint32_t>(std::max(0, infos[i].width)),
                                       static_cast<std::uint32_t>(std::max(0, infos[i].height))}));
        XRRFreeMonitors(infos);
      }
    }
    if (out.empty())
      out.push_back({0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))});
    return out;
  }

  // The monitor within the window manager's work area; with `own_proxy`, as if that proxy held
  // no strip, so the bar is never placed beside its own reservation.
  Bounds work_area_of(const Bounds& monitor, NativeWindow own_proxy) {
    Bounds work = monitor;
    if (auto area = x11::cardinals(dpy_, root_, a_workarea_, XA_CARDINAL); area && area->size() >= 4) {
      std::size_t desktop = 0;
      if (auto current = x11::cardinals(dpy_, root_, a_desktop_, XA_CARDINAL); current && !current->empty())
        desktop = (*current)[0];
      if ((desktop + 1) * 4 > area->size()) desktop = 0;
      const auto* a = area->data() + desktop * 4;
      const Bounds screen_work{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]),
                               saturate_i32(static_cast<std::int64_t>(a[0] + a[2])),
                               saturate_i32(static_cast<std::int64_t>(a[1] + a[3]))};
      const Bounds inside = intersect(monitor, screen_work);
      if (area_of_positive(inside)) work = inside;
    }
    if (own_proxy && own_strip_.proxy == own_proxy && overlaps(own_strip_.strip, monitor))
      work = work_area_without_own_strip(work, monitor, own_strip_.edge, struts_except(own_proxy), screen_height());
    return work;
  }

  static bool area_of_positive(const Bounds& b) { return b.width() > 0 && b.height() > 0; }

  std::optional<std::vector<std::uint8_t>> output_property(RROutput output, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XRRGetOutputProperty(dpy_, output, property, 0, 256, False, False, AnyPropertyType, &type, &format, &count,
                             &after, &data) != Success ||
        format != 8 || !data) {
      if (data) XFree(data);
      return std::nullopt;
    }
    std::vector<std::uint8_t> out(data, data + count);
    XFree(data);
    return out;
  }

  // A full-screen application is active on the bar's monitor (x_mutex_ held). `rearm` watches
  // the active window again even when its id stayed: a window manager may go on naming a
  // destroyed window, and X hands the freed id to the next client's window.
  bool fullscreen_on_bar_monitor(bool rearm) {
    auto active = read_window(root_, a_active_);
    const Window now = active.value_or(0);
    if (rearm || now != watched_active_) {
      if (watched_active_ && watched_active_ != now && watched_active_ != registered_proxy_)
        XSelectInput(dpy_, watched_active_, NoEventMask);
      // Its state, moves and end are news from now on.
      if (now && now != registered_proxy_) XSelectInput(dpy_, now, PropertyChangeMask | StructureNotifyMask);
      watched_active_ = now;
    }
    bool fullscreen = false;
    if (active && *active) {
      if (auto state = x11::cardinals(dpy_, *active, a_state_, XA_ATOM))
        fullscreen = std::find(state->begin(), state->end(), a_fullscreen_) != state->end();
    }
    if (fullscreen) {
      auto window = client_geometry(dpy_, *active);
      fullscreen = window && bar_monitor_ && overlaps(to_bounds(*window), *bar_monitor_) &&
                   best_monitor(to_bounds(*window)) == *bar_monitor_;
    }
    (void)x11::take_error(dpy_);
    return fullscreen;
  }

  Bounds best_monitor(const Bounds& window) {
    auto monitors = monitor_bounds();
    Bounds best = monitors.front();
    std::int64_t best_area = -1;
    for (const Bounds& m : monitors)
      if (const std::int64_t a = area(intersect(m, window)); a > best_area) {
        best = m;
        best_area = a;
      }
    return best;
  }

  GdkDisplay* gdk_;
  Display* gdk_x_;
  Display* dpy_;
  Window root_ = 0;
  GSource* source_ = nullptr;
  gulong monitors_handler_ = 0;
  bool randr_ = false;
  int randr_event_ = 0;
  std::recursive_mutex x_mutex_;  // our own connection
  BackendEvents* events_ = nullptr;
  std::map<NativeWindow, Watched> bars_;
  std::mutex cache_mutex_;
  std::map<NativeWindow, Cached> cache_;
  std::atomic<int> scale_{1};
  Window wm_check_ = 0;  // the last window manager seen
  Window watched_active_ = 0;  // the active window whose news we select
  NativeWindow registered_proxy_ = 0;
  int map_attempts_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // timers outlived by the backend skip
  bool fullscreen_ = false;
  std::optional<Bounds> bar_monitor_;
  OwnStrip own_strip_;
  Atom a_workarea_, a_active_, a_wm_check_, a_stacking_, a_clients_, a_type_, a_type_dock_, a_strut_,
      a_strut_partial_, a_state_, a_fullscreen_, a_desktop_;
};

}  // namespace

std::expected<std::unique_ptr<Backend>, Error> make_x11_backend() {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return fail("the display is not an X11 display");
  Display* own = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(gdk)));
  if (!own) return fail("cannot open a second connection to the X server");
  return std::unique_ptr<Backend>(new X11Backend(gdk, own));
}

}  // namespace plivor::app::platform
