// The program's handler of window events: the surface records follow a destroyed window, the
// Settings close button hides instead of closing, file drags are logged, the overlay's focus is
// remembered, a loss starting the grace watch, and Settings losing the focus keeps its geometry.
//
// Threads: main thread, as the host delivers the events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/host/window_events.hpp"
#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::desktop {

struct WindowEventServices {
  std::shared_ptr<surfaces::SurfaceManager> surfaces;  // none: only the drag lines
  // After Settings is destroyed: the bar resamples the pointer it may have lost to Settings.
  std::function<void()> resample_bar_pointer;
  // After the overlay lost focus: the 50 ms grace watch that may dismiss it, run as a task.
  std::function<void()> watch_overlay_focus;
  // After Settings moved or was resized (the count of its moves): the save once it is still, run as a task.
  std::function<void(std::uint64_t)> save_settings_when_still;
};

void on_window_event(const WindowEventServices& services, host::WindowEvent& event);

}  // namespace plivor::app::desktop
