// The desktop host's windows by label as the surface window operations use them.
#pragma once

#include <memory>

#include "app/host/desktop_host.hpp"
#include "app/platform/surface_window.hpp"

namespace plivor::app::platform {

// Any thread; `host` and `backend` outlive it.
std::unique_ptr<SurfaceHost> make_desktop_surface_host(host::DesktopHost& host, Backend& backend);

}  // namespace plivor::app::platform
