// The input region of our own toplevels: written through GDK, so that it stays in order with
// the toolkit's own requests, and read back from the server or the windows' cache.
#pragma once

#include "app/platform/linux/x11_windows.hpp"

namespace plivor::app::platform::x11 {

class InputRegion {
 public:
  InputRegion(Context& context, Windows& windows) : ctx_(context), windows_(windows) {}

  Result write(NativeWindow xid, const InputShape& shape);  // window thread
  // From the server on the window thread, from what was last seen elsewhere.
  std::expected<InputShape, Error> read(NativeWindow xid);

 private:
  Context& ctx_;
  Windows& windows_;
};

}  // namespace plivor::app::platform::x11
