// The drawn region of a window that shows only parts of itself. Main thread.
#pragma once

#include "app/platform/backend.hpp"

namespace plivor::app::platform {

// Whether a compositing manager blends the windows of the default screen: some client owns
// its "_NET_WM_CM_S<n>" selection.
bool compositing_manager_running();
// The window `window` is drawn only inside `shape` (physical pixels of the window; none: all of
// it). The pointer reaches it only there too. Unflushed, the request leaves with the toolkit's
// next flush: inside a paint, together with the picture that paint copies to the window.
Result write_painted_shape(NativeWindow window, const InputShape& shape, bool flush = true);

}  // namespace plivor::app::platform
