// Where the pointer is: its screen position on our own connection (any thread) and the toplevel
// the toolkit finds under it (window thread). Its events come from the hook source.
#pragma once

#include <optional>

#include "app/platform/linux/x11_context.hpp"

namespace plivor::app::platform::x11 {

std::expected<Point, Error> cursor(Context& ctx);
// None when the window under the pointer is not one of ours.
std::expected<std::optional<NativeWindow>, Error> toplevel_under_pointer(Context& ctx);

}  // namespace plivor::app::platform::x11
