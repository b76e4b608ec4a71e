// What the platform layer asks of the window system. The portable files hold the logic (state,
// geometry, retries, texts); an implementation of this interface makes the calls: X11 and GTK
// in linux/, a scripted fake in the tests.
//
// Threads: "window thread" members run only on the thread of the window event loop; "any
// thread" members may be called from the mouse-hook thread and the task runtime as well.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/error.hpp"
#include "app/platform/geometry.hpp"
#include "core/config/sections.hpp"

namespace plivor::app::platform {

// A toplevel of the window system (an X window id); 0 is none.
using NativeWindow = std::uint64_t;

// A window's input region: none is the whole window, an empty list takes no input at all.
using InputShape = std::optional<std::vector<Rect>>;
inline const InputShape whole_window_input = std::nullopt;
inline const InputShape no_input = std::vector<Rect>{};

struct MonitorArea {
  Bounds monitor;
  Bounds work;
};

// One client of the window manager, in stacking order.
struct StackedClient {
  NativeWindow window = 0;
  bool dock = false;  // a panel or taskbar (window type DOCK)
  Bounds frame;
};

// One monitor as the window system reports it, before identities and labels are made.
struct MonitorRecord {
  std::optional<std::string> device_name;  // the first output's name
  std::optional<std::string> device_path;  // name, "/", EDID base block in hex
  std::optional<std::string> friendly_name;  // the EDID's product name
  Rect bounds;
  Rect work_area;
  double scale_factor = 1.0;
};

struct MonitorReading {
  std::vector<MonitorRecord> monitors;
  // The primary monitor, read as the system reports it.
  std::optional<MonitorRecord> primary;
};

// What the window system tells the platform layer; called on the window thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  // The bar moved or was resized; `position` is its new top-left when it moved.
  virtual void bar_configured(NativeWindow bar, std::optional<Point> position) = 0;
  virtual void bar_scale_changed(NativeWindow bar) = 0;
  virtual void bar_destroying(NativeWindow bar) = 0;  // the widget is being destroyed
  virtual void bar_unrealized(NativeWindow bar) = 0;  // its native window is gone
  virtual void display_changed() = 0;
  virtual void proxy_work_area_changed(NativeWindow proxy) = 0;
  virtual void proxy_fullscreen_changed(NativeWindow proxy, bool active) = 0;
  virtual void window_manager_restarted(NativeWindow proxy) = 0;
};

// The source of pointer events of the mouse-hook thread: its own connection to the window
// system. Used only on the hook thread, except request_stop().
class HookSource {
 public:
  virtual ~HookSource() = default;
  // Opens the connection; the text of a failure goes into the start report.
  virtual std::expected<void, std::string> open() = 0;
  // Starts (again) delivering pointer events; removes them: false when none were selected.
  virtual Result install() = 0;
  virtual std::expected<bool, Error> remove() = 0;
  virtual bool installed() const = 0;
  // Whether the window system confirms that pointer events are still selected: input without
  // a pointer event (a warped pointer, keys) is then no sign of a lost hook. False when the
  // source cannot tell.
  virtual bool confirms_installed() { return false; }
  // Reports the pointer entering `window` (the bar) and moving over it: it lands there and jumps
  // about it also without motion (a warp), which sends no pointer event.
  virtual Result watch_window(NativeWindow window) {
    (void)window;
    return {};
  }

  struct Event {
    std::uint32_t time = 0;  // milliseconds, the event's own clock
    Point pointer;           // screen position of the pointer with the event
  };
  // `input`: the session saw input since arm_input_alarm, with no pointer event for it.
  // `watched`: the pointer entered the watched window or moved over it, with or without motion,
  // and no pointer event came; `event` holds where it was last seen there.
  enum class Wake { event, timeout, stop, failed, nudge, input, watched };
  // Waits at most `timeout` for a pointer event, the pointer at the watched window, a nudge, a
  // stop request or an armed input alarm.
  virtual Wake wait(std::chrono::milliseconds timeout, Event& event, std::optional<Error>& failure) = 0;
  virtual std::expected<Point, Error> cursor() = 0;
  // A marker that changes whenever the session sees any input.
  virtual std::expected<std::uint32_t, Error> last_input_tick() = 0;
  // The marker and the pointer for one watchdog tick; a source may ask for both at once.
  struct InputSample {
    std::expected<std::uint32_t, Error> last_input_tick;
    std::expected<Point, Error> pointer;
  };
  virtual InputSample sample_input() { return {last_input_tick(), cursor()}; }
  // Makes a wait answer `input` at the session's first input after the last sample, so the
  // watchdog need not wake while nobody uses the machine; false when the source cannot.
  virtual bool arm_input_alarm() { return false; }
  virtual void disarm_input_alarm() {}
  // Any thread: makes the next (or the current) wait() answer stop.
  virtual void request_stop() = 0;
  // Any thread: makes the next (or the current) wait() answer nudge, so the thread looks where
  // the pointer is now.
  virtual void nudge() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // ---- the window event loop (any thread) ----
  virtual bool on_window_thread() const = 0;
  // Queues `fn` on the window thread; false when the loop no longer takes work.
  virtual bool post(std::function<void()> fn) = 0;
  virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

  // ---- windows (window thread) ----
  // The toplevel that carries `label` as its window role.
  virtual std::expected<NativeWindow, Error> resolve(std::string_view label) = 0;
  virtual void set_events(BackendEvents* events) = 0;
  // Starts and stops telling `events` about the bar's moves, scale changes and destruction.
  virtual Result watch_bar(NativeWindow bar) = 0;
  virtual void unwatch_bar(NativeWindow bar) = 0;
  virtual Result write_input_shape(NativeWindow window, const InputShape& shape) = 0;
  virtual Result set_always_on_top(NativeWindow window, bool on) = 0;     // raises when set
  virtual Result set_always_on_bottom(NativeWindow window, bool on) = 0;  // lowers when set
  virtual bool always_on_top(NativeWindow window) = 0;
  virtual std::expected<std::int32_t, Error> client_height(NativeWindow window) = 0;
  virtual std::expected<Bounds, Error> frame(NativeWindow window) = 0;
  virtual Result move(NativeWindow window, Point position) = 0;  // physical pixels
  virtual std::expected<MonitorArea, Error> monitor_of(NativeWindow window) = 0;
  virtual std::expected<std::vector<StackedClient>, Error> stacking() = 0;  // top first
  virtual Result restack_below(NativeWindow window, NativeWindow sibling) = 0;
  // The toplevel the window system finds under the pointer, none when it is not one of ours.
  virtual std::expected<std::optional<NativeWindow>, Error> toplevel_under_pointer() = 0;

  // ---- windows (any thread) ----
  virtual std::expected<double, Error> scale(NativeWindow window) = 0;  // physical per logical
  virtual std::expected<Point, Error> screen_to_client(NativeWindow window, Point screen) = 0;
  virtual std::expected<InputShape, Error> read_input_shape(NativeWindow window) = 0;
  virtual std::expected<Point, Error> cursor() = 0;

  // ---- the reservation proxy (window thread) ----
  virtual std::expected<NativeWindow, Error> create_proxy() = 0;
  virtual Result destroy_proxy(NativeWindow proxy) = 0;
  virtual Result register_proxy(NativeWindow proxy) = 0;  // shows it to the window manager
  virtual Result remove_proxy(NativeWindow proxy) = 0;    // drops its strip and hides it
  // The monitor less the strips that other clients hold on that edge.
  virtual std::expected<Bounds, Error> query_position(NativeWindow proxy, config::BarPosition edge,
                                                      const Bounds& monitor) = 0;
  // Reserves `requested` for the proxy; answers the strip the window system holds.
  virtual std::expected<Bounds, Error> set_position(NativeWindow proxy, config::BarPosition edge,
                                                    const Bounds& requested) = 0;
  virtual Result move_proxy(NativeWindow proxy, const Bounds& area) = 0;

  // ---- monitors (any thread) ----
  // `own_proxy`: the work areas leave that window's strip in.
  virtual std::expected<MonitorReading, Error> read_monitors(NativeWindow own_proxy) = 0;

  // ---- the mouse-hook thread ----
  virtual std::unique_ptr<HookSource> make_hook_source() = 0;
};

}  // namespace plivor::app::platform
