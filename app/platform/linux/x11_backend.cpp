// X11 and GTK 3 implementation of the platform backend: one object per facility (our own
// windows, their input region, stacking, the pointer, the monitors, the reservation proxy) over
// a shared context, and the GLib source that dispatches the events of our own connection.

#include "app/platform/x11_backend.hpp"

#include <vector>

#include "app/host/main_thread.hpp"
#include "app/platform/linux/x11_dock.hpp"
#include "app/platform/linux/x11_input_region.hpp"
#include "app/platform/linux/x11_pointer.hpp"
#include "app/platform/linux/x11_stacking.hpp"

// X headers last: their macros (Status, None, Bool) would break the headers above.
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace plivor::app::platform {

namespace {

// The hook thread has a connection of its own; Xlib must know threads exist before any
// connection opens, which a static initialiser guarantees.
[[maybe_unused]] const Status x11_threads = XInitThreads();

using config::BarPosition;

class X11Backend;

// The GLib source that dispatches the events of our own connection.
struct EventSource {
  // Must stay the first member: GLib hands the callbacks a GSource*, which they cast to
  // EventSource*.
  GSource source;
  X11Backend* backend;
  Display* display;
  gpointer tag;
};

// Forwards each request to the facility that does the work, and turns events of our own connection
// into calls on BackendEvents. GLib runs prepare, check and dispatch; dispatch() drains the queue,
// reports display changes itself and passes the whole batch to dock_.news().
class X11Backend final : public Backend {
 public:
  X11Backend(GdkDisplay* gdk, Display* own)
      : ctx_(gdk, own), windows_(ctx_), input_(ctx_, windows_), stacking_(ctx_, windows_), monitors_(ctx_),
        dock_(ctx_, monitors_) {
    // Static because GLib keeps the pointer to this table for as long as the source lives.
    static GSourceFuncs funcs = {&EventSourcePrepare, &EventSourceCheck, &EventSourceDispatch, nullptr, nullptr, nullptr};
    auto* src = reinterpret_cast<EventSource*>(g_source_new(&funcs, sizeof(EventSource)));
    src->backend = this;
    src->display = ctx_.dpy;
    // Adds the connection's socket to the loop's poll set; the tag lets check ask about this
    // descriptor.
    src->tag = g_source_add_unix_fd(&src->source, ConnectionNumber(ctx_.dpy), G_IO_IN);
    g_source_attach(&src->source, nullptr);
    source_ = &src->source;
    // Prepare and check look at the queue without flushing, so a request the member constructors
    // left buffered could otherwise wait for the next call that flushes.
    XFlush(ctx_.dpy);
  }

  // The callbacks go first, while what they point at still exists. The members follow in reverse
  // order, so ctx_, which closes the connection the source polls, goes last.
  ~X11Backend() override {
    monitors_.disconnect();
    windows_.unwatch_all();
    g_source_destroy(source_);
    g_source_unref(source_);
  }

  // ---- loop ----
  bool on_window_thread() const override { return host::on_main_thread(); }
  bool post(std::function<void()> fn) override {
    host::post_to_main(std::move(fn));
    return true;
  }
  bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    x11::run_after(delay, std::move(fn));
    return true;
  }

  // ---- windows ----
  std::expected<NativeWindow, Error> resolve(std::string_view label) override { return windows_.resolve(label); }
  // Not owned. While it is null, events are still drained but reported to nobody, and they are not
  // replayed once a receiver is set.
  void set_events(BackendEvents* events) override { ctx_.events = events; }
  Result watch_bar(NativeWindow xid) override { return windows_.watch_bar(xid); }
  void unwatch_bar(NativeWindow xid) override { windows_.unwatch_bar(xid); }
  Result write_input_shape(NativeWindow xid, const InputShape& shape) override { return input_.write(xid, shape); }
  Result set_always_on_top(NativeWindow xid, bool on) override { return stacking_.set_always_on_top(xid, on); }
  Result set_always_on_bottom(NativeWindow xid, bool on) override { return stacking_.set_always_on_bottom(xid, on); }
  bool always_on_top(NativeWindow xid) override { return stacking_.always_on_top(xid); }
  std::expected<std::int32_t, Error> client_height(NativeWindow xid) override { return windows_.client_height(xid); }
  std::expected<Bounds, Error> frame(NativeWindow xid) override { return windows_.frame(xid); }
  Result move(NativeWindow xid, Point p) override { return windows_.move(xid, p); }
  std::expected<MonitorArea, Error> monitor_of(NativeWindow xid) override { return monitors_.monitor_of(xid); }
  std::expected<std::vector<StackedClient>, Error> stacking() override { return stacking_.clients(); }
  Result restack_below(NativeWindow xid, NativeWindow sibling) override {
    return stacking_.restack_below(xid, sibling);
  }
  std::expected<std::optional<NativeWindow>, Error> toplevel_under_pointer() override {
    return x11::toplevel_under_pointer(ctx_);
  }

  // ---- any thread ----
  std::expected<double, Error> scale(NativeWindow xid) override { return windows_.scale(xid); }
  std::expected<Point, Error> screen_to_client(NativeWindow xid, Point screen) override {
    return windows_.screen_to_client(xid, screen);
  }
  std::expected<InputShape, Error> read_input_shape(NativeWindow xid) override { return input_.read(xid); }
  std::expected<Point, Error> cursor() override { return x11::cursor(ctx_); }

  // ---- proxy ----
  std::expected<NativeWindow, Error> create_proxy() override { return dock_.create_proxy(); }
  Result destroy_proxy(NativeWindow proxy) override { return dock_.destroy_proxy(proxy); }
  Result register_proxy(NativeWindow proxy) override { return dock_.register_proxy(proxy); }
  Result remove_proxy(NativeWindow proxy) override { return dock_.remove_proxy(proxy); }
  std::expected<Bounds, Error> query_position(NativeWindow proxy, BarPosition edge, const Bounds& monitor) override {
    return dock_.query_position(proxy, edge, monitor);
  }
  std::expected<Bounds, Error> set_position(NativeWindow proxy, BarPosition edge, const Bounds& requested) override {
    return dock_.set_position(proxy, edge, requested);
  }
  Result move_proxy(NativeWindow proxy, const Bounds& area) override { return dock_.move_proxy(proxy, area); }

  // ---- monitors ----
  std::expected<MonitorReading, Error> read_monitors(NativeWindow own_proxy) override {
    // One lock over both steps: own_strip() expects it held, and Monitors::read() takes it again,
    // which the recursive mutex allows.
    std::lock_guard lock(ctx_.x_mutex);
    return monitors_.read(dock_.own_strip(own_proxy));
  }

  std::unique_ptr<HookSource> make_hook_source() override { return make_x11_hook_source(DisplayString(ctx_.dpy)); }

  // ---- events of our own connection ----
  void dispatch() {
    std::vector<XEvent> events;
    {
      // Covers the draining alone. The receivers run after the release, so a slow callback does
      // not keep other threads off the connection; dock_.news() takes the lock itself where it
      // needs it.
      std::lock_guard lock(ctx_.x_mutex);
      while (XPending(ctx_.dpy)) {
        XEvent e;
        XNextEvent(ctx_.dpy, &e);
        events.push_back(e);
      }
    }
    bool display = false;
    for (XEvent& e : events) {
      // RandR events are numbered from a base the server assigns: with base 89,
      // RRScreenChangeNotify is 89 and RRNotify is 90. Without the extension the base means
      // nothing, so randr is tested first.
      if (ctx_.randr && (e.type == ctx_.randr_event + RRScreenChangeNotify || e.type == ctx_.randr_event + RRNotify)) {
        // Refreshes the screen size Xlib caches, which DisplayWidth and DisplayHeight return.
        XRRUpdateConfiguration(&e);
        display = true;
      }
    }
    // One call however many RandR events the batch held, since a single mode change can send
    // several.
    if (display && ctx_.events) ctx_.events->display_changed();
    dock_.news(events);
  }

 private:
  static gboolean EventSourcePrepare(GSource* s, gint* timeout) {
    *timeout = -1;
    auto* src = reinterpret_cast<EventSource*>(s);
    // A call that waits for a reply also reads events off the socket into Xlib's queue. The
    // descriptor then shows nothing to read, so without this test they would sit there until more
    // data arrived.
    return XEventsQueued(src->display, QueuedAlready) > 0;
  }
  static gboolean EventSourceCheck(GSource* s) {
    auto* src = reinterpret_cast<EventSource*>(s);
    return (g_source_query_unix_fd(s, src->tag) & G_IO_IN) || XEventsQueued(src->display, QueuedAlready) > 0;
  }
  static gboolean EventSourceDispatch(GSource* s, GSourceFunc, gpointer) {
    // An exception must not unwind through GLib's C frames.
    try {
      reinterpret_cast<EventSource*>(s)->backend->dispatch();
    } catch (...) {
    }
    return G_SOURCE_CONTINUE;
  }

  // Declared first because the facilities below are built with a reference to it; dock_ also needs
  // monitors_, so it comes after that.
  x11::Context ctx_;
  x11::Windows windows_;
  x11::InputRegion input_;
  x11::Stacking stacking_;
  x11::Monitors monitors_;
  x11::Dock dock_;
  GSource* source_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<Backend>, Error> make_x11_backend() {
  GdkDisplay* gdk = gdk_display_get_default();
  // The default display is null until GDK has opened one, and it can be a Wayland display, which
  // has no X connection to take a name from.
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return fail("the display is not an X11 display");
  Display* own = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(gdk)));
  if (!own) return fail("cannot open a second connection to the X server");
  return std::unique_ptr<Backend>(new X11Backend(gdk, own));
}

}  // namespace plivor::app::platform
