// Our own toplevels: GTK windows found by their window role (the surface label). Their moves go
// through GTK; what other threads ask of them (scale, origin, input region) is answered from a
// cache that the window thread keeps fresh.
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/platform/linux/x11_context.hpp"

#include <gtk/gtk.h>  // last, as in x11_context.hpp

namespace plivor::app::platform::x11 {

class Windows {
 public:
  explicit Windows(Context& context) : ctx_(context) {}

  // ---- window thread ----
  std::expected<NativeWindow, Error> resolve(std::string_view label);
  GtkWidget* widget_of(NativeWindow xid);
  Result watch_bar(NativeWindow xid);
  void unwatch_bar(NativeWindow xid);
  void unwatch_all();
  std::expected<std::int32_t, Error> client_height(NativeWindow xid);
  std::expected<Bounds, Error> frame(NativeWindow xid);
  Result move(NativeWindow xid, Point p);

  // ---- any thread (fresh first on the window thread) ----
  std::expected<double, Error> scale(NativeWindow xid);
  std::expected<Point, Error> screen_to_client(NativeWindow xid, Point screen);
  // The input region last written or read; none known is an error.
  std::expected<InputShape, Error> known_shape(NativeWindow xid);
  void remember_shape(NativeWindow xid, const InputShape& shape);

 private:
  struct Watched {
    GtkWidget* widget;
    std::vector<gulong> handlers;
  };
  struct Cached {
    double scale = 0.0;
    std::optional<Point> origin;
    InputShape shape;
  };
  enum class BarEvent { configured, scale_changed, destroying, unrealized };

  void refresh_cache(NativeWindow xid);
  void bar_event(GtkWidget* widget, BarEvent kind);

  Context& ctx_;
  std::map<NativeWindow, Watched> bars_;  // window thread
  std::mutex cache_mutex_;
  std::map<NativeWindow, Cached> cache_;
};

}  // namespace plivor::app::platform::x11
