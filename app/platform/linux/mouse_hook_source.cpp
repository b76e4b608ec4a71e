// The mouse-hook thread's view of the desktop: raw pointer events of every device on the root
// window (XInput 2), the pointer entering the bar window and moving over it (which a pointer that
// jumps there without motion, a warp, still does; it sends no raw event), the pointer by
// QueryPointer, and the session's idle time
// (MIT-SCREEN-SAVER) as its last-input marker. The two questions go through the connection's XCB
// side, which can send both in one write and read both answers at once. While nobody uses the
// machine the watchdog rests on an alarm of the server's idle-time counter (SYNC), which fires at
// the next input.
#include "app/platform/x11_backend.hpp"

#include "app/platform/geometry.hpp"

// X headers last: their macros (Status, None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/sync.h>
#include <X11/Xlib-xcb.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/platform/linux/x11_util.hpp"

namespace plivor::app::platform {

namespace {

// Two idle readings taken at different moments of one quiet stretch differ by the time between
// them; within this slack they name the same last input.
constexpr std::int64_t idle_slack_ms = 50;

class X11HookSource final : public HookSource {
 public:
  explicit X11HookSource(std::string display_name)
      : name_(std::move(display_name)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        nudge_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~X11HookSource() override {
    if (dpy_) {
      x11::disown_display(dpy_);
      XCloseDisplay(dpy_);
    }
    if (wake_ >= 0) ::close(wake_);
    if (nudge_ >= 0) ::close(nudge_);
  }

  std::expected<void, std::string> open() override {
    if (wake_ < 0 || nudge_ < 0) return std::unexpected(std::string("cannot create the stop signal"));
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) return std::unexpected("cannot open the X display " + name_);
    x11::own_display(dpy_);
    root_ = DefaultRootWindow(dpy_);
    int event = 0, error = 0;
    if (!XQueryExtension(dpy_, "XInputExtension", &xi_opcode_, &event, &error))
      return std::unexpected(std::string("the X server has no XInput extension"));
    int major = 2, minor = 0;
    if (XIQueryVersion(dpy_, &major, &minor) != Success)
      return std::unexpected(std::string("the X server has no XInput 2"));
    if (!XScreenSaverQueryExtension(dpy_, &event, &error))
      return std::unexpected(std::string("the X server has no MIT-SCREEN-SAVER extension"));
    find_idle_counter();
    return {};
  }

  Result install() override { return select(true); }

  std::expected<bool, Error> remove() override {
    if (!installed_) return false;
    if (auto r = select(false); !r) return std::unexpected(r.error());
    return true;
  }

  bool installed() const override { return installed_; }

  Result watch_window(NativeWindow window) override {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_Enter);
    XISetMask(bits, XI_Motion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy_, static_cast<Window>(window), &mask, 1);
    if (int code = x11::take_error(dpy_)) return std::unexpected(x11::error_text(dpy_, code, "XISelectEvents failed on the bar"));
    return {};
  }

  // The server's own record of this connection's selection on the root window.
  bool confirms_installed() override {
    if (!installed_) return false;
    int count = 0;
    XIEventMask* masks = XIGetSelectedEvents(dpy_, root_, &count);
    if (x11::take_error(dpy_) || !masks) return false;
    bool selected = false;
    for (int i = 0; i < count; ++i)
      if (masks[i].deviceid == XIAllMasterDevices && masks[i].mask_len >= XIMaskLen(XI_RawMotion) &&
          XIMaskIsSet(masks[i].mask, XI_RawMotion))
        selected = true;
    XFree(masks);
    return selected;
  }

  Wake wait(std::chrono::milliseconds timeout, Event& event, std::optional<Error>& failure) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Only what has been read already: the socket is read when poll finds it readable, so a
      // quiet wait is one poll and no reads that come back empty. The flush can take in events
      // that came with a reply, which poll would not report again, so the queue is looked at
      // once more after it.
      if (auto woke = take_queued(event)) return *woke;
      XFlush(dpy_);
      if (auto woke = take_queued(event)) return *woke;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Wake::timeout;
      pollfd fds[3] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_, POLLIN, 0}, {nudge_, POLLIN, 0}};
      const int n = ::poll(fds, 3, static_cast<int>(left.count()));
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = Error(std::string("poll failed: ") + std::strerror(errno));
        return Wake::failed;
      }
      if (fds[1].revents & POLLIN) return Wake::stop;
      if (fds[0].revents & (POLLERR | POLLHUP)) {
        failure = Error("the X server closed the connection");
        return Wake::failed;
      }
      if (fds[0].revents & POLLIN) {
        XEventsQueued(dpy_, QueuedAfterReading);
        if (xcb_connection_has_error(XGetXCBConnection(dpy_))) {
          failure = Error("the X server closed the connection");
          return Wake::failed;
        }
      }
      if (fds[2].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto drained = ::read(nudge_, &count, sizeof count);
        return Wake::nudge;
      }
    }
  }

  std::expected<Point, Error> cursor() override {
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    return pointer_from(c, xcb_query_pointer(c, root_));
  }

  std::expected<std::uint32_t, Error> last_input_tick() override {
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    return tick_from(c, xcb_screensaver_query_info(c, root_));
  }

  // Both requests wait in the output buffer until the first answer is asked for, so they leave
  // in one write and the thread wakes once for the two answers.
  InputSample sample_input() override {
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    const auto idle = xcb_screensaver_query_info(c, root_);
    const auto pointer = xcb_query_pointer(c, root_);
    auto tick = tick_from(c, idle);
    return {std::move(tick), pointer_from(c, pointer)};
  }

  // The counter falls below the idle time of the last sample only when input came since: an
  // alarm on that fall fires once, at the first input, however long the rest lasts.
  bool arm_input_alarm() override {
    if (!idle_counter_ || sampled_idle_ms_ < 1) return false;
    disarm_input_alarm();
    XSyncAlarmAttributes a{};
    a.trigger.counter = idle_counter_;
    a.trigger.value_type = XSyncAbsolute;
    XSyncIntToValue(&a.trigger.wait_value, static_cast<int>(std::min<std::uint32_t>(sampled_idle_ms_, INT32_MAX)));
    a.trigger.test_type = XSyncNegativeTransition;
    XSyncIntToValue(&a.delta, 0);
    a.events = True;
    alarm_ = XSyncCreateAlarm(dpy_, XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType | XSyncCADelta | XSyncCAEvents, &a);
    if (int code = x11::take_error(dpy_); code || !alarm_) {
      alarm_ = 0;
      return false;
    }
    return true;
  }

  void disarm_input_alarm() override {
    if (!alarm_) return;
    XSyncDestroyAlarm(dpy_, alarm_);
    alarm_ = 0;
  }

  void request_stop() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  }

  void nudge() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(nudge_, &one, sizeof one);
  }

 private:
  template <typename Reply>
  using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

  static std::expected<Point, Error> pointer_from(xcb_connection_t* c, xcb_query_pointer_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, cookie, &error), &std::free);
    std::free(error);
    if (!reply) return fail("QueryPointer failed");
    if (!reply->same_screen) return fail("the pointer is on another screen");
    return Point{reply->root_x, reply->root_y};
  }

  std::expected<std::uint32_t, Error> tick_from(xcb_connection_t* c, xcb_screensaver_query_info_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_screensaver_query_info_reply_t> reply(xcb_screensaver_query_info_reply(c, cookie, &error), &std::free);
    std::free(error);
    if (!reply) return fail("XScreenSaverQueryInfo failed");
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const std::int64_t tick = now - static_cast<std::int64_t>(reply->ms_since_user_input);
    sampled_idle_ms_ = reply->ms_since_user_input;
    if (!last_tick_ || std::llabs(tick - *last_tick_) > idle_slack_ms) last_tick_ = tick;
    return static_cast<std::uint32_t>(*last_tick_);
  }

  // The events already queued: a burst of pointer events is one update, with the pointer where
  // it is now; the pointer seen entering or crossing the watched window counts, at its last place
  // there, when no pointer event came with it, and an input alarm when neither did.
  std::optional<Wake> take_queued(Event& event) {
    bool got = false;
    std::optional<Event> seen;
    bool input = false;
    while (XEventsQueued(dpy_, QueuedAlready) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.xcookie.type == GenericEvent && e.xcookie.extension == xi_opcode_ && XGetEventData(dpy_, &e.xcookie)) {
        if (e.xcookie.evtype == XI_Enter) {
          const auto* enter = static_cast<const XIEnterEvent*>(e.xcookie.data);
          seen = Event{static_cast<std::uint32_t>(enter->time),
                       {saturate_i32(std::floor(enter->root_x)), saturate_i32(std::floor(enter->root_y))}};
        } else if (e.xcookie.evtype == XI_Motion) {
          const auto* motion = static_cast<const XIDeviceEvent*>(e.xcookie.data);
          seen = Event{static_cast<std::uint32_t>(motion->time),
                       {saturate_i32(std::floor(motion->root_x)), saturate_i32(std::floor(motion->root_y))}};
        } else {
          const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
          event.time = static_cast<std::uint32_t>(raw->time);
          got = true;
        }
        XFreeEventData(dpy_, &e.xcookie);
      } else if (alarm_ && e.type == sync_event_base_ + XSyncAlarmNotify &&
                 reinterpret_cast<const XSyncAlarmNotifyEvent&>(e).alarm == alarm_) {
        input = true;
      }
    }
    if (got) {
      if (auto p = cursor()) event.pointer = *p;
      return Wake::event;
    }
    if (seen) {
      event = *seen;
      return Wake::watched;
    }
    if (input) return Wake::input;
    return std::nullopt;
  }

  void find_idle_counter() {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XSyncQueryExtension(dpy_, &event, &error) || !XSyncInitialize(dpy_, &major, &minor)) return;
    int count = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(dpy_, &count);
    for (int i = 0; i < count; ++i)
      if (std::strcmp(counters[i].name, "IDLETIME") == 0) idle_counter_ = counters[i].counter;
    if (counters) XSyncFreeSystemCounterList(counters);
    sync_event_base_ = event;
  }

  Result select(bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
      XISetMask(bits, XI_RawMotion);
      XISetMask(bits, XI_RawButtonPress);
      XISetMask(bits, XI_RawButtonRelease);
    }
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy_, root_, &mask, 1);
    if (int code = x11::take_error(dpy_))
      return std::unexpected(x11::error_text(dpy_, code, on ? "XISelectEvents failed" : "XISelectEvents failed to clear"));
    installed_ = on;
    return {};
  }

  std::string name_;
  int wake_;
  int nudge_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  int xi_opcode_ = 0;
  bool installed_ = false;
  std::optional<std::int64_t> last_tick_;
  XSyncCounter idle_counter_ = 0;
  int sync_event_base_ = 0;
  XSyncAlarm alarm_ = 0;
  std::uint32_t sampled_idle_ms_ = 0;
};

}  // namespace

std::unique_ptr<HookSource> make_x11_hook_source(const std::string& display_name) {
  return std::make_unique<X11HookSource>(display_name);
}

}  // namespace plivor::app::platform
