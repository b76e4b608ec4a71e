// The surfaces' framework in the running program: windows of the desktop host, the X11
// platform layer's bar attachment and input shaping, and its monitor inventory. Made on the
// main thread after the display is open; dropped before the host.
#pragma once

#include <memory>

#include "app/context/app_context.hpp"
#include "app/host/desktop_host.hpp"
#include "app/platform/desktop_platform.hpp"
#include "app/surfaces/framework.hpp"
#include "core/config/config_store.hpp"

namespace plivor::app::surfaces {

std::expected<std::unique_ptr<SurfaceFramework>, Error> make_desktop_framework(
    host::DesktopHost& host, const context::AppContext& context, platform::DesktopPlatformOptions options);

}  // namespace plivor::app::surfaces
