// A framework without a display, for developer tools that run commands: no window exists and
// none can be built, nothing reaches a main loop, and no monitor is connected.
#pragma once

#include <memory>

#include "app/surfaces/framework.hpp"

namespace plivor::app::surfaces {

std::unique_ptr<SurfaceFramework> make_headless_framework();

}  // namespace plivor::app::surfaces
