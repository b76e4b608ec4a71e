// The strips that clients of the window manager hold, as they publish them on their windows.
#pragma once

#include <vector>

#include "app/platform/linux/x11_context.hpp"
#include "app/platform/strut.hpp"

namespace plivor::app::platform::x11 {

// The strip the bar's proxy holds, as we last wrote it.
struct OwnStrip {
  NativeWindow proxy = 0;
  config::BarPosition edge = config::BarPosition::bottom;
  Bounds strip;
};

// Every client's strut but the proxy's; a plain strut spans the whole edge. x_mutex held.
std::vector<StrutPartial> struts_except(Context& ctx, NativeWindow proxy);
std::int32_t screen_height(Context& ctx);

}  // namespace plivor::app::platform::x11
