/*
 * Carries out window requests by label on the GTK main thread, whichever thread asks. Changes run
 * at once on that thread and are posted from any other, so success says that the label was known,
 * not that the change has happened. Queries hand their work to the main thread and bring back its
 * answer. Some changes go through the host, while visibility, focus and the input shape use the
 * GTK widget found from the X window id. Queued closures hold a plain pointer to this object, so
 * it must outlive them, as must the host and backend it refers to.
 */
#include "app/platform/host_surfaces.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>

#include "app/host/main_thread.hpp"

namespace plivor::app::platform {

namespace {

class DesktopSurfaceHost final : public SurfaceHost {
 public:
  DesktopSurfaceHost(host::DesktopHost& host, Backend& backend) : host_(host), backend_(backend) {}

  bool has_window(std::string_view label) override { return host_.has_window(std::string(label)); }

  Result show(std::string_view label) override {
    return with_window(label, [this](const std::string& l) { host_.show(l); });
  }
  Result hide(std::string_view label) override {
    return with_window(label, [this](const std::string& l) { host_.hide(l); });
  }
  Result conceal(std::string_view label) override {
    return with_window(label, [this](const std::string& l) { host_.conceal(l); });
  }
  Result move(std::string_view label, Point p) override {
    return with_window(label, [this, p](const std::string& l) {
      // Turns physical pixels into the host's logical ones: at scale 1.5, x = 301 gives 200.67 and
      // so 201. The scale is read inside the closure, so a queued move uses the one in force when
      // it runs.
      const double s = scale_of(l);
      host_.move(l, static_cast<int>(std::lround(p.x / s)), static_cast<int>(std::lround(p.y / s)));
    });
  }
  Result resize(std::string_view label, std::uint32_t width, std::uint32_t height) override {
    return with_window(label, [this, width, height](const std::string& l) {
      const double s = scale_of(l);
      // A small size can round to zero, such as width 1 at scale 3 (0.33), so each side is held at
      // 1 or more.
      host_.resize(l, std::max(1, static_cast<int>(std::lround(width / s))),
                   std::max(1, static_cast<int>(std::lround(height / s))));
    });
  }
  Result resize_logical(std::string_view label, double width, double height) override {
    return with_window(label, [this, width, height](const std::string& l) {
      // These sizes are logical already, so the scale plays no part.
      host_.resize(l, std::max(1, static_cast<int>(std::lround(width))), std::max(1, static_cast<int>(std::lround(height))));
    });
  }
  std::expected<bool, Error> visible(std::string_view label) override {
    // This error stands until the closure overwrites it. The closure writes through references to
    // this frame, so it has to finish before the method returns.
    std::expected<bool, Error> answer = fail("no window `" + std::string(label) + "`");
    host::run_on_main([&] {
      auto widget = toplevel(label);
      if (!widget) {
        answer = std::unexpected(widget.error());
        return;
      }
      // A concealed window is mapped but shows nothing.
      answer = *widget && gtk_widget_get_mapped(*widget) && gtk_widget_get_opacity(*widget) > 0.0;
    });
    return answer;
  }

  Result set_pointer_passthrough(std::string_view label, bool passthrough) override {
    if (!host_.has_window(std::string(label))) return fail("no window `" + std::string(label) + "`");
    // The label is copied because a posted closure can run after the caller's string is gone.
    auto run = [this, l = std::string(label), passthrough] {
      auto widget = toplevel(l);
      GdkWindow* gdk = widget && *widget ? gtk_widget_get_window(*widget) : nullptr;
      if (!gdk) return;
      // An empty input shape lets every click through; none gives the whole window back.
      cairo_region_t* empty = passthrough ? cairo_region_create() : nullptr;
      gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
      // GDK keeps its own copy of the region, so this one is still ours to free.
      if (empty) cairo_region_destroy(empty);
    };
    if (host::on_main_thread()) run();
    else host::post_to_main(run);
    return {};
  }

  Result focus(std::string_view label) override {
    if (!host_.has_window(std::string(label))) return fail("no window `" + std::string(label) + "`");
    auto run = [this, l = std::string(label)] {
      auto widget = toplevel(l);
      if (!widget || !*widget) return;
      GdkWindow* gdk = gtk_widget_get_window(*widget);
      // Window managers may refuse focus to a request whose time is older than the last user
      // activity, so the X server's present time is asked for; without a GDK window the generic
      // current time has to do.
      gtk_window_present_with_time(GTK_WINDOW(*widget), gdk ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME);
    };
    if (host::on_main_thread()) run();
    else host::post_to_main(run);
    return {};
  }

  std::expected<bool, Error> has_focus(std::string_view label) override {
    std::expected<bool, Error> answer = fail("no window `" + std::string(label) + "`");
    host::run_on_main([&] {
      auto widget = toplevel(label);
      if (!widget) answer = std::unexpected(widget.error());
      else answer = *widget && gtk_window_is_active(GTK_WINDOW(*widget));
    });
    return answer;
  }

 private:
  // Main thread: the toolkit window of that label, null when it has none yet.
  std::expected<GtkWidget*, Error> toplevel(std::string_view label) {
    auto xid = backend_.resolve(label);
    if (!xid) return std::unexpected(xid.error());
    // The lookup finds only windows this process's GDK knows, and GTK stores the owning widget as
    // their user data. A null at either step ends as a null widget, so callers must test the
    // pointer as well as the result.
    GdkWindow* gdk = gdk_x11_window_lookup_for_display(gdk_display_get_default(), static_cast<Window>(*xid));
    gpointer widget = nullptr;
    if (gdk) gdk_window_get_user_data(gdk, &widget);
    return widget ? GTK_WIDGET(widget) : nullptr;
  }

  template <class F>
  Result with_window(std::string_view label, F f) {
    std::string l(label);
    // Checked before any posting, since a posted closure has no way to return an error to the
    // caller.
    if (!host_.has_window(l)) return fail("no window `" + l + "`");
    if (host::on_main_thread()) f(l);
    else host::post_to_main([f, l] { f(l); });
    return {};
  }

  double scale_of(const std::string& label) {
    auto xid = backend_.resolve(label);
    // An unresolved window, a failed query or a scale of zero or less all give 1.0, so callers can
    // divide by the result.
    auto s = xid ? backend_.scale(*xid) : std::expected<double, Error>(1.0);
    return s && *s > 0 ? *s : 1.0;
  }

  host::DesktopHost& host_;
  Backend& backend_;
};

}  // namespace

std::unique_ptr<SurfaceHost> make_desktop_surface_host(host::DesktopHost& host, Backend& backend) {
  return std::make_unique<DesktopSurfaceHost>(host, backend);
}

}  // namespace plivor::app::platform
