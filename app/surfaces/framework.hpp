// What the surfaces need of the desktop framework and the platform layer: windows by label,
// the main thread, events to the pages, the bar's native attachment and input shape, and the
// monitor inventory. The program's implementation sits over the desktop host and the X11
// platform layer (desktop_framework.hpp); tests give a fake.
//
// Threads: has_window, on_main_thread, post_to_main, emit and query_monitor_inventory from any
// thread; the window operations on the main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/error.hpp"
#include "app/platform/geometry.hpp"
#include "app/platform/monitor.hpp"
#include "app/platform/native_window.hpp"
#include "app/platform/window_level.hpp"

namespace plivor::app::surfaces {

using platform::Error;
using platform::MonitorInfo;
using platform::Point;
using platform::Rect;
using platform::Result;

// How a surface window is built; sizes in logical pixels.
struct WindowSpec {
  std::string label;
  std::string title;
  // The application page the window loads, relative to the origin.
  std::string page = "index.html";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;  // 0: none
  std::uint32_t min_height = 0;
  bool transparent = true;
  bool shadow = false;
  bool always_on_top = true;
  bool skip_taskbar = true;
  bool resizable = false;
  bool dock = false;
  bool operator==(const WindowSpec&) const = default;
};

class SurfaceFramework {
 public:
  virtual ~SurfaceFramework() = default;

  virtual bool has_window(std::string_view label) = 0;
  virtual bool on_main_thread() = 0;
  // Queues `fn` on the main thread; false when it cannot be handed over.
  virtual bool post_to_main(std::function<void()> fn) = 0;
  // The application context's configured window entry of that label, if any.
  virtual std::optional<WindowSpec> configured_window(std::string_view label) = 0;

  // Main thread.
  virtual Result build_window(const WindowSpec& spec) = 0;
  virtual Result show(std::string_view label) = 0;
  virtual Result hide(std::string_view label) = 0;
  virtual Result conceal(std::string_view label) = 0;
  virtual Result destroy(std::string_view label) = 0;
  virtual Result move(std::string_view label, Point physical) = 0;
  virtual Result resize(std::string_view label, std::uint32_t width, std::uint32_t height) = 0;  // physical
  virtual std::expected<bool, Error> visible(std::string_view label) = 0;
  virtual std::expected<Point, Error> outer_position(std::string_view label) = 0;
  virtual Result set_title(std::string_view label, const std::string& title) = 0;

  // Main thread: the pointer passes through the whole window (clicks reach what lies below), or
  // the window takes it again.
  virtual Result set_pointer_passthrough(std::string_view label, bool passthrough) = 0;
  // Main thread: keyboard focus, and whether the window holds it.
  virtual Result focus(std::string_view label) = 0;
  virtual std::expected<bool, Error> has_focus(std::string_view label) = 0;
  // Main thread: where the pointer is over the bar window, in its CSS pixels; none when the
  // toplevel under the pointer is another window or the pointer is elsewhere.
  virtual std::expected<std::optional<std::array<double, 2>>, Error> sample_bar_pointer(std::string_view label) = 0;
  // Any thread: a count that grows with every burst of pointer events of the desktop and every
  // time the pointer enters the bar, also by a jump with no motion; none when nothing counts them.
  virtual std::optional<std::uint64_t> pointer_activity() { return std::nullopt; }
  // Any thread: `listener` runs, on whatever thread counted it, after each growth of
  // pointer_activity; replaces the one before.
  virtual void on_pointer_activity(std::function<void()> listener) { (void)listener; }

  // To every window (each page listens for its own names), or to one window. The payload is
  // serialised once, keys in their insertion order.
  virtual Result emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  virtual Result emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // The bar's one native attachment (dock strut proxy, input shaping); main thread.
  virtual Result attach_bar(std::string_view label) = 0;
  // Main thread: the window lets the pointer through outside these CSS-pixel rectangles.
  virtual Result apply_input_shape(std::string_view label, std::vector<Rect> rects) = 0;
  // Main thread: where no compositing manager blends the window, it is drawn only inside these
  // CSS-pixel rectangles (its transparent pixels would paint black). The page's pixel at (x, y)
  // in `rgb` marks the frame they belong to: they go to the display with the first picture
  // showing it.
  struct PaintMark {
    std::int32_t x = 0, y = 0;
    std::uint32_t rgb = 0;
  };
  virtual Result apply_painted_shape(std::string_view, std::vector<Rect>, std::optional<PaintMark> = {}) { return {}; }
  // Main thread, before the drawn region it comes with: the colour (0xRRGGBB) the window shows,
  // where nothing blends it, in a part its page has not drawn yet; none: black there.
  virtual void apply_fill(std::string_view, std::optional<std::uint32_t>) {}
  // Any thread: whether a compositing manager blended the windows when the main thread last
  // looked (at a window's build and at each cut of a drawn region); false until then.
  virtual bool composited() const { return false; }
  virtual std::vector<MonitorInfo> query_monitor_inventory() = 0;
  // Main thread: the bar moved to (x, y) pushed `offset` past its edge; the platform keeps that
  // as the bar's anchor, where moves by the window manager are undone.
  virtual Result move_bar(std::string_view label, std::int32_t x, std::int32_t y, bool downward,
                          std::uint32_t offset) = 0;
  // Any thread: hands the reservation update to the main thread and does not wait. No dock
  // releases the reservation.
  virtual Result schedule_appbar_update(std::string_view label, std::optional<platform::AppBarDock> dock,
                                        std::optional<Point> position) = 0;
  // Any thread: hands the bar's stacking level to the main thread and does not wait; an error
  // only when the request cannot be handed over.
  virtual Result schedule_window_level_update(std::string_view label, platform::WindowLevel level) = 0;
  // Any thread: whether the bar currently yields to a full-screen window on its monitor; and that
  // flag cleared (what it was), which holds until the next full-screen notice.
  virtual bool fullscreen_yield_active() = 0;
  virtual bool clear_fullscreen_yield_active() = 0;

  // Main thread: a PNG of the window's visible web view, handed to `done` on the main thread,
  // or its failure text; `done` may be dropped unrun when the web view lets the request go.
  virtual void snapshot(std::string_view label, std::function<void(std::expected<std::string, std::string>)> done) {
    done(std::unexpected("no web view to photograph in `" + std::string(label) + "`"));
  }
  // Main thread: the window's page leaves with the application origin as Referer where the
  // media embed server's origin would go. `done` gets the web engine's confirmation or its
  // failure on the main thread: once the page runs, at most 2 s after the set-up went to it.
  virtual void install_provider_identity(std::string_view label, const std::string& provider_origin,
                                         std::function<void(Result)> done) {
    (void)label;
    (void)provider_origin;
    done({});
  }
  // Main thread: the window's client area in physical pixels.
  virtual std::expected<platform::SurfaceSize, Error> inner_size(std::string_view label) {
    return std::unexpected(Error("no size for `" + std::string(label) + "`"));
  }
  // Main thread: a minimised window comes back; harmless when it is not minimised.
  virtual Result unminimize(std::string_view label) {
    (void)label;
    return {};
  }
  // Main thread: device pixels per CSS pixel of the window.
  virtual std::expected<double, Error> scale_factor(std::string_view label) {
    return std::unexpected(Error("no scale factor for `" + std::string(label) + "`"));
  }
  // Any thread: the window's page starts loading if it still waits for its first show.
  virtual Result load_page(std::string_view label) {
    (void)label;
    return {};
  }
  // Main thread: releases the bar's native state (reservation, input shaping, proxy window), as
  // the exit does; harmless when repeated or when nothing is attached.
  virtual Result release_native_state() { return {}; }
};

}  // namespace plivor::app::surfaces
