// What the facilities of the X11 backend share: the toolkit's display, the platform layer's own
// connection with its atoms and lock, and where the window system's news go.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "app/platform/backend.hpp"

// X headers last: their macros (Status, None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <gdk/gdk.h>

namespace plivor::app::platform::x11 {

struct Atoms {
  Atom workarea = 0, active = 0, wm_check = 0, stacking = 0, clients = 0, type = 0, type_dock = 0, strut = 0,
       strut_partial = 0, state = 0, fullscreen = 0, desktop = 0;
};

// Takes `own` over: its errors come to the platform layer, and it closes with the context.
struct Context {
  Context(GdkDisplay* toolkit, Display* own);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  GdkDisplay* gdk;
  Display* gdk_x;  // the toolkit's connection: requests about our own toplevels stay in its order
  Display* dpy;    // our own connection
  Window root;
  Atoms atoms;
  bool randr = false;
  int randr_event = 0;
  std::recursive_mutex x_mutex;  // our own connection
  BackendEvents* events = nullptr;  // window thread
};

// Runs `fn` on the window thread after `delay`; an exception it throws goes no further.
void run_after(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace plivor::app::platform::x11
