// Whether the pointer is over the bar and where, in the bar's CSS pixels: the window system is
// asked which toplevel lies under the pointer, on the window thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "app/platform/backend.hpp"

namespace plivor::app::platform {

class InputShaping;

struct CssPoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const CssPoint&) const = default;
};
// None: the toplevel under the pointer is not the bar.
using PointerAnswer = std::expected<std::optional<CssPoint>, Error>;

// Any task; suspends until the window thread has answered.
boost::asio::awaitable<PointerAnswer> sample_native_bar_pointer(Backend& backend, std::string label);
// Window thread. The pointer it reads is passed on to `shaping`, when given, so its hook thread
// follows a warped pointer.
PointerAnswer sample_pointer_on_main_thread(Backend& backend, std::string_view label, InputShaping* shaping = nullptr);

}  // namespace plivor::app::platform
