/*
 * Chooses the bar's level from the configuration and the full-screen flag as it stands at the
 * call, then has the framework schedule it.
 */
#include "app/desktop/bar_level.hpp"

#include "app/surfaces/surface_kind.hpp"

namespace plivor::app::desktop {

platform::Result schedule_bar_window_level(surfaces::SurfaceFramework& framework, const config::PlivorConfig& config) {
  const auto level = platform::choose_window_level(config, framework.fullscreen_yield_active());
  return framework.schedule_window_level_update(surfaces::label_of(surfaces::SurfaceKind::bar), level);
}

}  // namespace plivor::app::desktop
