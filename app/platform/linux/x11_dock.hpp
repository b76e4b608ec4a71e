// The reservation proxy: an invisible DOCK window on our own connection that holds the bar's
// strip (its struts), kept mapped while it stands for a reservation, and the news that concern
// it: a new window manager, a changed work area, a full-screen window on the bar's monitor.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "app/platform/linux/x11_monitors.hpp"

namespace plivor::app::platform::x11 {

class Dock {
 public:
  // Window thread, as every member.
  Dock(Context& context, Monitors& monitors);

  std::expected<NativeWindow, Error> create_proxy();
  Result destroy_proxy(NativeWindow proxy);
  Result register_proxy(NativeWindow proxy);
  Result remove_proxy(NativeWindow proxy);
  std::expected<Bounds, Error> query_position(NativeWindow proxy, config::BarPosition edge, const Bounds& monitor);
  std::expected<Bounds, Error> set_position(NativeWindow proxy, config::BarPosition edge, const Bounds& requested);
  Result move_proxy(NativeWindow proxy, const Bounds& area);

  // The strip `proxy` holds, when it is the one we wrote. x_mutex held.
  std::optional<OwnStrip> own_strip(NativeWindow proxy) const;
  // The events of our own connection, in order; tells ctx.events what they mean for the proxy.
  void news(std::span<const XEvent> events);

 private:
  void keep_mapped_later(NativeWindow proxy);
  void wait_until_released(NativeWindow proxy);
  bool fullscreen_on_bar_monitor(bool rearm);

  Context& ctx_;
  Monitors& monitors_;
  Window wm_check_ = 0;        // the last window manager seen
  Window watched_active_ = 0;  // the active window whose news we select
  NativeWindow registered_proxy_ = 0;
  int map_attempts_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // timers outlived by the dock skip
  bool fullscreen_ = false;
  OwnStrip own_strip_;
};

}  // namespace plivor::app::platform::x11
