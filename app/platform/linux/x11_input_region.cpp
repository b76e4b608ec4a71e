/*
 * Translates between input shapes in device pixels and the region the window really has. write()
 * goes through GDK, and read() asks the server over the same connection. Both then store the shape
 * in the windows' cache, which is all that read() consults on a thread other than the main one.
 */
#include "app/platform/linux/x11_input_region.hpp"

#include "app/host/main_thread.hpp"
#include "app/platform/linux/x11_util.hpp"

// X headers last: their macros would break the headers above.
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <string>

namespace plivor::app::platform::x11 {

Result InputRegion::write(NativeWindow xid, const InputShape& shape) {
  GtkWidget* widget = windows_.widget_of(xid);
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!gdk) return fail("window " + std::to_string(xid) + " is gone");
  // A concealed window keeps its empty region whatever the pointer does (the host set it).
  const bool concealed = gtk_widget_get_opacity(widget) == 0.0;
  if (concealed || (shape && shape->empty())) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else if (!shape) {
    // A null region removes the shape, so the whole window takes input again.
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  } else {
    const int scale = gdk_window_get_scale_factor(gdk);
    cairo_region_t* region = cairo_region_create();
    for (const Rect& r : *shape) {
      // GDK counts in logical pixels: at scale 2, a 301 by 40 rectangle at (10, 20) becomes 150 by
      // 20 at (5, 10).
      cairo_rectangle_int_t cr{r.x / scale, r.y / scale, static_cast<int>(r.w) / scale, static_cast<int>(r.h) / scale};
      cairo_region_union_rectangle(region, &cr);
    }
    gdk_window_input_shape_combine_region(gdk, region, 0, 0);
    cairo_region_destroy(region);
  }
  gdk_display_flush(ctx_.gdk);
  // Keeps the shape asked for, even when a concealed window was given the empty region instead.
  windows_.remember_shape(xid, shape);
  return {};
}

std::expected<InputShape, Error> InputRegion::read(NativeWindow xid) {
  if (!host::on_main_thread()) return windows_.known_shape(xid);
  // The toolkit's connection, so that its queued shape requests are seen.
  auto geometry = client_geometry(ctx_.gdk_x, xid);
  if (!geometry) return std::unexpected(geometry.error());
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(ctx_.gdk_x, xid, ShapeInput, &count, &ordering);
  InputShape shape = std::vector<Rect>{};
  for (int i = 0; i < count; ++i) shape->push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  if (rects) XFree(rects);
  // For a window without an input shape the server reports one rectangle of the window's full
  // size.
  if (count == 1 && (*shape)[0] == Rect{0, 0, geometry->w, geometry->h}) shape = whole_window_input;
  windows_.remember_shape(xid, shape);
  return shape;
}

}  // namespace plivor::app::platform::x11
