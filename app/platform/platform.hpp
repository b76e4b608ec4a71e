// The platform layer in one object: input shaping with its hook thread, window levels, the
// monitor inventory and the native integration of the bar, over one backend. The program keeps
// one for its whole run; tests build their own over a fake backend.
#pragma once

#include <vector>

#include "app/platform/backend.hpp"
#include "app/platform/input_shape.hpp"
#include "app/platform/monitor.hpp"
#include "app/platform/native_window.hpp"
#include "app/platform/window_level.hpp"

namespace plivor::app::platform {

class Platform {
 public:
  explicit Platform(Backend& backend)
      : backend(backend), shaping(backend), levels(backend, shaping), monitors(backend),
        native(backend, shaping, levels, monitors) {}

  // The inventory with the bar's own strip counted as free work area.
  std::vector<MonitorInfo> query_monitor_inventory() { return monitors.query_monitor_inventory(native.own_proxy()); }

  Backend& backend;
  InputShaping shaping;
  WindowLevels levels;
  MonitorInventory monitors;
  NativeIntegration native;
};

}  // namespace plivor::app::platform
