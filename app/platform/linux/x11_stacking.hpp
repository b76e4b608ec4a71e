// Stacking: the keep-above and keep-below states of our own toplevels (through GTK), and the
// window manager's stacking order and restack requests (on our own connection).
#pragma once

#include <vector>

#include "app/platform/linux/x11_windows.hpp"

namespace plivor::app::platform::x11 {

class Stacking {
 public:
  Stacking(Context& context, Windows& windows) : ctx_(context), windows_(windows) {}

  // Window thread.
  Result set_always_on_top(NativeWindow xid, bool on);
  Result set_always_on_bottom(NativeWindow xid, bool on);
  bool always_on_top(NativeWindow xid);
  std::expected<std::vector<StackedClient>, Error> clients();  // top first
  Result restack_below(NativeWindow xid, NativeWindow sibling);

 private:
  // Sets or clears one stacking state; setting it also restacks, so that a repeat restacks.
  Result flag(NativeWindow xid, bool on, void (*set)(GtkWindow*, gboolean), void (*restack)(GdkWindow*));

  Context& ctx_;
  Windows& windows_;
};

}  // namespace plivor::app::platform::x11
