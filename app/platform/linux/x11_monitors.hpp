// The monitors: RandR's list with each output's EDID, the window manager's work area, and the
// scale the toolkit gives the primary monitor.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/platform/linux/x11_struts.hpp"

namespace plivor::app::platform::x11 {

class Monitors {
 public:
  // Listens to the toolkit's monitor changes until disconnect(); window thread.
  explicit Monitors(Context& context);
  void disconnect();

  // Any thread.
  std::expected<MonitorReading, Error> read(const std::optional<OwnStrip>& own);
  std::expected<MonitorArea, Error> monitor_of(NativeWindow xid);

  // x_mutex held.
  // The monitor that shares the most of `window`.
  Bounds best_for(const Bounds& window);
  // The monitor of the bar as monitor_of() last found it.
  const std::optional<Bounds>& bar_monitor() const { return bar_monitor_; }

 private:
  void changed();
  void update_scale();
  std::vector<Bounds> bounds();
  // The monitor within the window manager's work area; with `own`, as if that strip were not
  // there, so the bar is never placed beside its own reservation.
  Bounds work_area_of(const Bounds& monitor, const std::optional<OwnStrip>& own);
  std::optional<std::vector<std::uint8_t>> output_property(unsigned long output, Atom property);

  Context& ctx_;
  gulong handler_ = 0;
  std::atomic<int> scale_{1};
  std::optional<Bounds> bar_monitor_;  // where a full-screen window matters
};

}  // namespace plivor::app::platform::x11
