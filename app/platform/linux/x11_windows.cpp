#include "app/platform/linux/x11_windows.hpp"

#include "app/host/main_thread.hpp"
#include "app/platform/linux/x11_util.hpp"

// X headers last: their macros would break the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <string>

namespace plivor::app::platform::x11 {

std::expected<NativeWindow, Error> Windows::resolve(std::string_view label) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    const char* role = gtk_window_get_role(GTK_WINDOW(l->data));
    if (role && label == role) {
      found = GTK_WINDOW(l->data);
      break;
    }
  }
  g_list_free(all);
  if (!found) return fail("no window `" + std::string(label) + "`");
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(found));
  if (!gdk) return fail("window `" + std::string(label) + "` has no native window yet");
  return static_cast<NativeWindow>(GDK_WINDOW_XID(gdk));
}

GtkWidget* Windows::widget_of(NativeWindow xid) {
  GdkWindow* gdk = gdk_x11_window_lookup_for_display(ctx_.gdk, static_cast<Window>(xid));
  if (!gdk) return nullptr;
  gpointer widget = nullptr;
  gdk_window_get_user_data(gdk, &widget);
  return widget ? GTK_WIDGET(widget) : nullptr;
}

Result Windows::watch_bar(NativeWindow xid) {
  GtkWidget* widget = widget_of(xid);
  if (!widget) return fail("window " + std::to_string(xid) + " is not one of ours");
  if (bars_.contains(xid)) return {};
  Watched w{widget, {}};
  auto connect = [&](const char* signal, GCallback cb) { w.handlers.push_back(g_signal_connect(widget, signal, cb, this)); };
  connect("configure-event", G_CALLBACK(+[](GtkWidget* wd, GdkEvent*, gpointer self) -> gboolean {
            static_cast<Windows*>(self)->bar_event(wd, BarEvent::configured);
            return FALSE;
          }));
  connect("notify::scale-factor", G_CALLBACK(+[](GtkWidget* wd, GParamSpec*, gpointer self) {
            static_cast<Windows*>(self)->bar_event(wd, BarEvent::scale_changed);
          }));
  connect("destroy", G_CALLBACK(+[](GtkWidget* wd, gpointer self) {
            static_cast<Windows*>(self)->bar_event(wd, BarEvent::destroying);
          }));
  connect("unrealize", G_CALLBACK(+[](GtkWidget* wd, gpointer self) {
            static_cast<Windows*>(self)->bar_event(wd, BarEvent::unrealized);
          }));
  bars_.emplace(xid, std::move(w));
  refresh_cache(xid);
  return {};
}

void Windows::unwatch_bar(NativeWindow xid) {
  auto it = bars_.find(xid);
  if (it == bars_.end()) return;
  for (gulong id : it->second.handlers) g_signal_handler_disconnect(it->second.widget, id);
  bars_.erase(it);
}

void Windows::unwatch_all() {
  std::vector<NativeWindow> bars;
  for (auto& [xid, _] : bars_) bars.push_back(xid);
  for (NativeWindow xid : bars) unwatch_bar(xid);
}

std::expected<std::int32_t, Error> Windows::client_height(NativeWindow xid) {
  auto geometry = client_geometry(ctx_.gdk_x, xid);
  if (!geometry) return std::unexpected(geometry.error());
  return static_cast<std::int32_t>(geometry->h);
}

std::expected<Bounds, Error> Windows::frame(NativeWindow xid) {
  auto geometry = client_geometry(ctx_.gdk_x, xid);
  if (!geometry) return std::unexpected(geometry.error());
  const auto extents = cardinals(ctx_.gdk_x, xid, atom(ctx_.gdk_x, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
  long l = 0, r = 0, t = 0, b = 0;
  if (extents && extents->size() == 4) {
    l = static_cast<long>((*extents)[0]);
    r = static_cast<long>((*extents)[1]);
    t = static_cast<long>((*extents)[2]);
    b = static_cast<long>((*extents)[3]);
  }
  return Bounds{saturate_i32(geometry->x - l), saturate_i32(geometry->y - t),
                saturate_i32(std::int64_t{geometry->x} + geometry->w + r),
                saturate_i32(std::int64_t{geometry->y} + geometry->h + b)};
}

Result Windows::move(NativeWindow xid, Point p) {
  GtkWidget* widget = widget_of(xid);
  if (!widget || !GTK_IS_WINDOW(widget)) return fail("window " + std::to_string(xid) + " is gone");
  const int scale = gtk_widget_get_scale_factor(widget);
  gtk_window_move(GTK_WINDOW(widget), static_cast<int>(std::lround(double(p.x) / scale)),
                  static_cast<int>(std::lround(double(p.y) / scale)));
  gdk_display_flush(ctx_.gdk);
  return {};
}

std::expected<double, Error> Windows::scale(NativeWindow xid) {
  if (host::on_main_thread()) refresh_cache(xid);
  std::lock_guard lock(cache_mutex_);
  auto it = cache_.find(xid);
  if (it == cache_.end() || it->second.scale <= 0) return fail("window " + std::to_string(xid) + " has no known scale");
  return it->second.scale;
}

std::expected<Point, Error> Windows::screen_to_client(NativeWindow xid, Point screen) {
  if (host::on_main_thread()) refresh_cache(xid);
  std::lock_guard lock(cache_mutex_);
  auto it = cache_.find(xid);
  if (it == cache_.end() || !it->second.origin) return fail("window " + std::to_string(xid) + " has no known position");
  return Point{saturate_i32(std::int64_t{screen.x} - it->second.origin->x),
               saturate_i32(std::int64_t{screen.y} - it->second.origin->y)};
}

std::expected<InputShape, Error> Windows::known_shape(NativeWindow xid) {
  std::lock_guard lock(cache_mutex_);
  auto it = cache_.find(xid);
  if (it == cache_.end()) return fail("window " + std::to_string(xid) + " has no known input region");
  return it->second.shape;
}

void Windows::remember_shape(NativeWindow xid, const InputShape& shape) {
  std::lock_guard lock(cache_mutex_);
  cache_[xid].shape = shape;
}

void Windows::refresh_cache(NativeWindow xid) {
  GtkWidget* widget = widget_of(xid);
  if (!widget) return;
  Window child = 0;
  int x = 0, y = 0;
  const bool known =
      XTranslateCoordinates(ctx_.gdk_x, static_cast<Window>(xid), DefaultRootWindow(ctx_.gdk_x), 0, 0, &x, &y, &child);
  std::lock_guard lock(cache_mutex_);
  Cached& c = cache_[xid];
  c.scale = gtk_widget_get_scale_factor(widget);
  if (known) c.origin = Point{x, y};
}

void Windows::bar_event(GtkWidget* widget, BarEvent kind) {
  NativeWindow xid = 0;
  for (auto& [id, w] : bars_)
    if (w.widget == widget) xid = id;
  if (!xid) return;
  if (kind == BarEvent::configured || kind == BarEvent::scale_changed) refresh_cache(xid);
  BackendEvents* events = ctx_.events;
  if (!events) return;
  switch (kind) {
    case BarEvent::configured: {
      auto f = frame(xid);
      events->bar_configured(xid, f ? std::optional<Point>(Point{f->left, f->top}) : std::nullopt);
      break;
    }
    case BarEvent::scale_changed: events->bar_scale_changed(xid); break;
    case BarEvent::destroying: events->bar_destroying(xid); break;
    case BarEvent::unrealized: events->bar_unrealized(xid); break;
  }
}

}  // namespace plivor::app::platform::x11
