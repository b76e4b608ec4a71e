// Setup's window-level step: the bar's stacking by the one rule over the current configuration
// and the full-screen flag, handed to the main thread.
#pragma once

#include "app/surfaces/framework.hpp"
#include "core/config/model.hpp"

namespace plivor::app::desktop {

// Any thread; an error only when the request cannot be handed over.
platform::Result schedule_bar_window_level(surfaces::SurfaceFramework& framework, const config::PlivorConfig& config);

}  // namespace plivor::app::desktop
