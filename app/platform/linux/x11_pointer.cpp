#include "app/platform/linux/x11_pointer.hpp"

#include "app/platform/linux/x11_util.hpp"

// X headers last: their macros would break the headers above.
#include <gdk/gdkx.h>

namespace plivor::app::platform::x11 {

std::expected<Point, Error> cursor(Context& ctx) {
  std::lock_guard lock(ctx.x_mutex);
  return query_pointer(ctx.dpy, ctx.root);
}

std::expected<std::optional<NativeWindow>, Error> toplevel_under_pointer(Context& ctx) {
  GdkSeat* seat = gdk_display_get_default_seat(ctx.gdk);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer device");
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (!under) return std::optional<NativeWindow>{};
  GdkWindow* top = gdk_window_get_toplevel(under);
  return std::optional<NativeWindow>(static_cast<NativeWindow>(GDK_WINDOW_XID(top)));
}

}  // namespace plivor::app::platform::x11
