#include "app/platform/linux/x11_dock.hpp"

#include <algorithm>
#include <thread>

#include "app/platform/linux/x11_util.hpp"

// X headers last: their macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace plivor::app::platform::x11 {

using config::BarPosition;

Dock::Dock(Context& context, Monitors& monitors) : ctx_(context), monitors_(monitors) {
  wm_check_ = read_window(ctx_.dpy, ctx_.root, ctx_.atoms.wm_check).value_or(0);
}

std::expected<NativeWindow, Error> Dock::create_proxy() {
  std::lock_guard lock(ctx_.x_mutex);
  Display* dpy = ctx_.dpy;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = False;
  const Window proxy = XCreateWindow(dpy, ctx_.root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect, &attributes);
  if (!proxy) return fail("XCreateWindow failed");
  XClassHint class_hint{const_cast<char*>("plivor"), const_cast<char*>("plivor.ScreenReservation")};
  XSetClassHint(dpy, proxy, &class_hint);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;  // never focused
  XSetWMHints(dpy, proxy, &hints);
  set_cardinals(dpy, proxy, ctx_.atoms.type, XA_ATOM, {ctx_.atoms.type_dock});
  set_cardinals(dpy, proxy, atom(dpy, "_NET_WM_STATE"), XA_ATOM,
                {atom(dpy, "_NET_WM_STATE_SKIP_TASKBAR"), atom(dpy, "_NET_WM_STATE_SKIP_PAGER")});
  set_cardinals(dpy, proxy, atom(dpy, "_NET_WM_DESKTOP"), XA_CARDINAL, {0xFFFFFFFFul});
  // Nothing to see and nothing to click: it only stands for the bar's strip.
  XShapeCombineRectangles(dpy, proxy, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XShapeCombineRectangles(dpy, proxy, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XSelectInput(dpy, proxy, StructureNotifyMask);
  if (int code = take_error(dpy)) return std::unexpected(error_text(dpy, code, "failed to set up the proxy"));
  return static_cast<NativeWindow>(proxy);
}

Result Dock::destroy_proxy(NativeWindow proxy) {
  std::lock_guard lock(ctx_.x_mutex);
  if (proxy == registered_proxy_) registered_proxy_ = 0;
  XDestroyWindow(ctx_.dpy, proxy);
  if (int code = take_error(ctx_.dpy)) return std::unexpected(error_text(ctx_.dpy, code, "XDestroyWindow failed"));
  return {};
}

Result Dock::register_proxy(NativeWindow proxy) {
  std::lock_guard lock(ctx_.x_mutex);
  XMapWindow(ctx_.dpy, proxy);
  if (int code = take_error(ctx_.dpy)) return std::unexpected(error_text(ctx_.dpy, code, "XMapWindow failed"));
  registered_proxy_ = proxy;
  map_attempts_ = 0;
  keep_mapped_later(proxy);
  fullscreen_ = fullscreen_on_bar_monitor(true);  // only changes from here on are news
  return {};
}

Result Dock::remove_proxy(NativeWindow proxy) {
  std::lock_guard lock(ctx_.x_mutex);
  XDeleteProperty(ctx_.dpy, proxy, ctx_.atoms.strut_partial);
  XDeleteProperty(ctx_.dpy, proxy, ctx_.atoms.strut);
  XWithdrawWindow(ctx_.dpy, proxy, DefaultScreen(ctx_.dpy));
  if (proxy == registered_proxy_) registered_proxy_ = 0;
  if (int code = take_error(ctx_.dpy)) return std::unexpected(error_text(ctx_.dpy, code, "XWithdrawWindow failed"));
  wait_until_released(proxy);
  return {};
}

std::expected<Bounds, Error> Dock::query_position(NativeWindow proxy, BarPosition edge, const Bounds& monitor) {
  std::lock_guard lock(ctx_.x_mutex);
  return area_left_by_struts(edge, monitor, struts_except(ctx_, proxy), screen_height(ctx_));
}

std::expected<Bounds, Error> Dock::set_position(NativeWindow proxy, BarPosition edge, const Bounds& requested) {
  std::lock_guard lock(ctx_.x_mutex);
  const StrutPartial s = strut_for_strip(edge, requested, screen_height(ctx_));
  set_cardinals(ctx_.dpy, proxy, ctx_.atoms.strut_partial, XA_CARDINAL, std::vector<unsigned long>(s.begin(), s.end()));
  set_cardinals(ctx_.dpy, proxy, ctx_.atoms.strut, XA_CARDINAL, {s[0], s[1], s[2], s[3]});
  if (int code = take_error(ctx_.dpy)) return std::unexpected(error_text(ctx_.dpy, code, "XChangeProperty failed"));
  own_strip_ = {proxy, edge, requested};
  return requested;
}

Result Dock::move_proxy(NativeWindow proxy, const Bounds& area) {
  std::lock_guard lock(ctx_.x_mutex);
  XMoveResizeWindow(ctx_.dpy, proxy, area.left, area.top, static_cast<unsigned>(std::max<std::int64_t>(1, area.width())),
                    static_cast<unsigned>(std::max<std::int64_t>(1, area.height())));
  if (int code = take_error(ctx_.dpy)) return std::unexpected(error_text(ctx_.dpy, code, "XMoveResizeWindow failed"));
  return {};
}

std::optional<OwnStrip> Dock::own_strip(NativeWindow proxy) const {
  if (!proxy || own_strip_.proxy != proxy) return std::nullopt;
  return own_strip_;
}

void Dock::news(std::span<const XEvent> events) {
  bool work_area = false, fullscreen = false, rearm = false, wm = false;
  for (const XEvent& e : events) {
    if (e.type == UnmapNotify && e.xunmap.window == registered_proxy_) {
      keep_mapped_later(registered_proxy_);
    } else if (e.type == MapNotify || e.type == UnmapNotify) {
      continue;
    } else if (e.type == PropertyNotify && e.xproperty.window == ctx_.root) {
      if (e.xproperty.atom == ctx_.atoms.workarea) work_area = true;
      else if (e.xproperty.atom == ctx_.atoms.active) fullscreen = rearm = true;
      else if (e.xproperty.atom == ctx_.atoms.wm_check) wm = true;
    } else if (e.type == DestroyNotify) {
      fullscreen = true;
      if (e.xdestroywindow.window == watched_active_) rearm = true;
    } else if (e.type == PropertyNotify || e.type == ConfigureNotify) {
      fullscreen = true;  // the active window's state or position
    }
  }
  BackendEvents* events_to = ctx_.events;
  if (!events_to) return;
  const NativeWindow proxy = registered_proxy_;
  if (wm) {
    std::optional<Window> check;
    {
      std::lock_guard lock(ctx_.x_mutex);
      check = read_window(ctx_.dpy, ctx_.root, ctx_.atoms.wm_check);
    }
    // A new window manager announced itself: it knows nothing of our strip yet.
    if (check && *check && *check != wm_check_) {
      wm_check_ = *check;
      if (proxy) events_to->window_manager_restarted(proxy);
    }
  }
  if (work_area && proxy) events_to->proxy_work_area_changed(proxy);
  if (fullscreen && registered_proxy_) {
    bool now;
    {
      std::lock_guard lock(ctx_.x_mutex);
      now = fullscreen_on_bar_monitor(rearm);
    }
    if (now != fullscreen_) {
      fullscreen_ = now;
      events_to->proxy_fullscreen_changed(registered_proxy_, now);
    }
  }
}

// A window manager that is just starting can swallow a map request: while the proxy stands
// for a reservation, look again shortly and map it again (at most 20 times in a row).
void Dock::keep_mapped_later(NativeWindow proxy) {
  std::weak_ptr<int> alive = alive_;
  run_after(std::chrono::milliseconds(100), [this, alive, proxy] {
    if (alive.expired() || registered_proxy_ != proxy) return;
    std::lock_guard lock(ctx_.x_mutex);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(ctx_.dpy, static_cast<Window>(proxy), &attributes)) return;
    if (attributes.map_state != IsUnmapped || ++map_attempts_ > 20) return;
    XMapWindow(ctx_.dpy, static_cast<Window>(proxy));
    XFlush(ctx_.dpy);
    keep_mapped_later(proxy);
  });
}

// A window manager lets go of a withdrawn window in its own time; a map before that would be
// swallowed, so a registration right after a removal waits (at most 500 ms) for it.
void Dock::wait_until_released(NativeWindow proxy) {
  if (!read_window(ctx_.dpy, ctx_.root, ctx_.atoms.wm_check).value_or(0)) return;
  for (int i = 0; i < 100; ++i) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const bool known = XQueryTree(ctx_.dpy, static_cast<Window>(proxy), &root, &parent, &children, &count);
    if (children) XFree(children);
    if (!known || parent == ctx_.root) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A full-screen application is active on the bar's monitor (x_mutex held). `rearm` watches
// the active window again even when its id stayed: a window manager may go on naming a
// destroyed window, and X hands the freed id to the next client's window.
bool Dock::fullscreen_on_bar_monitor(bool rearm) {
  auto active = read_window(ctx_.dpy, ctx_.root, ctx_.atoms.active);
  const Window now = active.value_or(0);
  if (rearm || now != watched_active_) {
    if (watched_active_ && watched_active_ != now && watched_active_ != registered_proxy_)
      XSelectInput(ctx_.dpy, watched_active_, NoEventMask);
    // Its state, moves and end are news from now on.
    if (now && now != registered_proxy_) XSelectInput(ctx_.dpy, now, PropertyChangeMask | StructureNotifyMask);
    watched_active_ = now;
  }
  bool fullscreen = false;
  if (active && *active) {
    if (auto state = cardinals(ctx_.dpy, *active, ctx_.atoms.state, XA_ATOM))
      fullscreen = std::find(state->begin(), state->end(), ctx_.atoms.fullscreen) != state->end();
  }
  if (fullscreen) {
    auto window = client_geometry(ctx_.dpy, *active);
    const auto& bar_monitor = monitors_.bar_monitor();
    fullscreen = window && bar_monitor && overlaps(to_bounds(*window), *bar_monitor) &&
                 monitors_.best_for(to_bounds(*window)) == *bar_monitor;
  }
  (void)take_error(ctx_.dpy);
  return fullscreen;
}

}  // namespace plivor::app::platform::x11
