/*
 * Carries out the surface code's window requests on the GTK host and an X11 backend. Until
 * attach_bar succeeds, requests that need the attached desktop platform fail or take a simpler
 * path; afterwards bar moves, dock and level updates, input regions and the monitor inventory go
 * through it. The bar, the overlay and the notifications window each keep a record of the parts
 * they draw. Reports, shows and conceals change that record, and write_paint turns it into the
 * window's shape on the display, according to whether a compositing manager runs. The pointer
 * listener and the pointer to the shaping part are guarded for use from other threads.
 */
#include "app/surfaces/desktop_framework.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/host/gtk/toplevel.hpp"
#include "app/host/main_thread.hpp"
#include "app/platform/desktop_platform.hpp"
#include "app/platform/host_surfaces.hpp"
#include "app/platform/painted_shape.hpp"
#include "app/platform/pointer_sample.hpp"
#include "app/platform/x11_backend.hpp"
#include "app/surfaces/overlay_paint.hpp"
#include "app/surfaces/surface_kind.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

namespace {

using platform::fail;

class DesktopFramework final : public SurfaceFramework {
 public:
  DesktopFramework(host::DesktopHost& host, const context::AppContext& context,
                   platform::DesktopPlatformOptions options, std::unique_ptr<platform::Backend> backend)
      : host_(host), context_(context), options_(std::move(options)), backend_(std::move(backend)),
        windows_(platform::make_desktop_surface_host(host, *backend_)), inventory_(*backend_) {}

  // The order matters. Clearing the pointer first makes later pointer_activity calls answer with
  // nothing instead of reaching into a platform being torn down. The platform is then released by
  // hand because its activity callback uses the mutex and listener below, which are declared after
  // it and would otherwise be destroyed before it.
  ~DesktopFramework() override {
    shaping_ = nullptr;
    native_.reset();
  }

  bool has_window(std::string_view label) override { return host_.has_window(std::string(label)); }
  bool on_main_thread() override { return host::on_main_thread(); }
  // The host's call reports nothing back, so true means the work was handed over, not that it ran.
  bool post_to_main(std::function<void()> fn) override {
    host::post_to_main(std::move(fn));
    return true;
  }

  // Only the fields copied here come from the configuration; the others, such as the minimum size
  // and the dock flag, keep the defaults of WindowSpec. A label without an entry gives nullopt,
  // which is not an error.
  std::optional<WindowSpec> configured_window(std::string_view label) override {
    const auto* entry = context_.window(label);
    if (!entry) return std::nullopt;
    WindowSpec spec;
    spec.label = entry->label;
    spec.title = entry->title;
    spec.page = entry->url;
    spec.width = static_cast<std::uint32_t>(entry->width);
    spec.height = static_cast<std::uint32_t>(entry->height);
    spec.transparent = entry->transparent;
    spec.always_on_top = entry->always_on_top;
    spec.skip_taskbar = entry->skip_taskbar;
    spec.resizable = entry->resizable;
    return spec;
  }

  // The answer last seen by build_window or write_paint, without asking the display again; false
  // before either has run.
  bool composited() const override { return composited_.load(); }

  // Creates the window hidden and without decorations, and refreshes the compositing answer first.
  // Mapping it is left to a later show.
  Result build_window(const WindowSpec& spec) override {
    composited_.store(platform::compositing_manager_running());
    host::WindowOptions o;
    o.label = spec.label;
    o.title = spec.title;
    o.url = spec.page;
    o.width = static_cast<int>(spec.width);
    o.height = static_cast<int>(spec.height);
    o.min_width = static_cast<int>(spec.min_width);
    o.min_height = static_cast<int>(spec.min_height);
    o.transparent = spec.transparent;
    o.decorations = false;
    o.always_on_top = spec.always_on_top;
    o.skip_taskbar = spec.skip_taskbar;
    o.resizable = spec.resizable;
    o.dock = spec.dock;
    // The bar is shown as soon as it is placed and loads then, so it is mapped first. The overlay's
    // page waits for the bar's (load_page): the one web process they share runs the bar's first.
    // The other windows wait hidden with their pages loaded.
    o.load_on_show = spec.dock || spec.label == overlay_label;
    o.visible = false;
    if (auto created = host_.create_window(o); !created) return fail(created.error());
    return {};
  }

  // The window is shown first, then its parts are drawn again, because only a realized window can
  // be cut. The result is that of showing; a failed cut is not passed on, and a failed show leaves
  // the record as it was.
  Result show(std::string_view label) override {
    Result shown = windows_->show(label);
    if (shown && has_paint(label)) repaint(label, false);
    return shown;
  }
  Result hide(std::string_view label) override { return windows_->hide(label); }
  Result load_page(std::string_view label) override {
    host_.load_page(std::string(label));
    return {};
  }
  Result set_title(std::string_view label, const std::string& title) override {
    if (!has_window(label)) return fail("no window `" + std::string(label) + "`");
    host_.set_title(std::string(label), title);
    return {};
  }
  // The counterpart of show: once the window is concealed, its record is marked so and the shape
  // is written again from it.
  Result conceal(std::string_view label) override {
    Result concealed = windows_->conceal(label);
    if (concealed && has_paint(label)) repaint(label, true);
    return concealed;
  }
  // The label is checked first because closing a window reports no failure.
  Result destroy(std::string_view label) override {
    if (!has_window(label)) return fail("no window `" + std::string(label) + "`");
    host_.close(std::string(label));
    // A window built again draws whole until its own page reports its parts.
    if (has_paint(label)) paint_of(label) = OverlayPaint{};
    return {};
  }
  Result move(std::string_view label, Point p) override { return windows_->move(label, p); }
  Result resize(std::string_view label, std::uint32_t w, std::uint32_t h) override { return windows_->resize(label, w, h); }
  std::expected<bool, Error> visible(std::string_view label) override { return windows_->visible(label); }
  // The frame's top-left as the window system reports it, physical pixels.
  std::expected<Point, Error> outer_position(std::string_view label) override {
    // Starts as the error and is overwritten only if the window exists and is realized. The lambda
    // writes to this local, so the code relies on run_on_main returning after it has run. GTK
    // counts in logical pixels: at scale 2 an origin of (10, 20) becomes (20, 40).
    std::expected<Point, Error> answer = fail("no window `" + std::string(label) + "`");
    host::run_on_main([&] {
      GtkWindow* window = host::find_toplevel(label);
      GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
      if (!gdk) return;
      int x = 0, y = 0;
      gdk_window_get_root_origin(gdk, &x, &y);
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
      answer = Point{x * s, y * s};
    });
    return answer;
  }
  // The size without the frame, in physical pixels: 400 by 48 at scale 2 gives 800 by 96. Negative
  // values become 0 before the unsigned cast, which would turn them into huge sizes. Unlike
  // outer_position it needs no realized window.
  std::expected<platform::SurfaceSize, Error> inner_size(std::string_view label) override {
    std::expected<platform::SurfaceSize, Error> answer = fail("no window `" + std::string(label) + "`");
    host::run_on_main([&] {
      GtkWindow* window = host::find_toplevel(label);
      if (!window) return;
      int w = 0, h = 0;
      gtk_window_get_size(window, &w, &h);
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
      answer = platform::SurfaceSize{static_cast<std::uint32_t>(std::max(0, w * s)), static_cast<std::uint32_t>(std::max(0, h * s))};
    });
    return answer;
  }
  Result unminimize(std::string_view label) override {
    Result answer = fail("no window `" + std::string(label) + "`");
    host::run_on_main([&] {
      if (GtkWindow* window = host::find_toplevel(label)) {
        gtk_window_deiconify(window);
        answer = {};
      }
    });
    return answer;
  }

  Result set_pointer_passthrough(std::string_view label, bool passthrough) override {
    return windows_->set_pointer_passthrough(label, passthrough);
  }
  Result focus(std::string_view label) override { return windows_->focus(label); }
  std::expected<bool, Error> has_focus(std::string_view label) override { return windows_->has_focus(label); }
  // There are three outcomes: an error, success with no position, and success with x and y. Before
  // the bar is attached the sampler gets a null shaping pointer.
  std::expected<std::optional<std::array<double, 2>>, Error> sample_bar_pointer(std::string_view label) override {
    auto sampled = platform::sample_pointer_on_main_thread(*backend_, label, native_ ? &native_->platform().shaping : nullptr);
    if (!sampled) return std::unexpected(sampled.error());
    if (!*sampled) return std::optional<std::array<double, 2>>{};
    return std::optional<std::array<double, 2>>(std::array<double, 2>{(*sampled)->x, (*sampled)->y});
  }

  // Like emit_to, it succeeds whatever happens to the event, since the host reports no delivery.
  Result emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    host_.emit_ordered(std::string(event), payload);
    return {};
  }
  Result emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    host_.emit_ordered_to(std::string(label), std::string(event), payload);
    return {};
  }

  // With the platform attached, the move is left to it. Before that the position is worked out
  // here from the direction and offset and applied as a plain window move.
  Result move_bar(std::string_view label, std::int32_t x, std::int32_t y, bool downward, std::uint32_t offset) override {
    if (native_) return native_->surfaces().move_bar_surface(label, x, y, downward, offset);
    const Point p = platform::bar_position(x, y, downward, offset);
    if (auto moved = windows_->move(label, p); !moved) return fail("failed to move bar surface", moved.error());
    return {};
  }

  Result schedule_appbar_update(std::string_view label, std::optional<platform::AppBarDock> dock,
                                std::optional<Point> position) override {
    if (!native_) return fail("the window-manager integration is not installed for this window");
    return native_->platform().native.schedule_appbar_update(std::string(label), dock, position);
  }

  Result schedule_window_level_update(std::string_view label, platform::WindowLevel level) override {
    if (!native_) return fail("the window-manager integration is not installed for this window");
    return native_->platform().levels.schedule_window_level_update(std::string(label), level);
  }
  // With nothing attached there is nothing to release, which counts as success.
  Result release_native_state() override { return native_ ? native_->release() : Result{}; }

  // The flag can be missing even when the platform is attached; both cases read as not yielding.
  bool fullscreen_yield_active() override {
    const auto& flag = native_ ? native_->app().fullscreen_yield_active : nullptr;
    return flag && flag->load();
  }
  // Reads and clears in one atomic step, so of two callers at the same time only one is told that
  // the flag was set.
  bool clear_fullscreen_yield_active() override {
    const auto& flag = native_ ? native_->app().fullscreen_yield_active : nullptr;
    return flag && flag->exchange(false);
  }

  // Only the first successful call attaches, with that call's label; later ones return success and
  // change nothing. After a failure native_ stays empty, so another call tries again.
  Result attach_bar(std::string_view label) override {
    if (native_) return {};
    auto attached = platform::DesktopPlatform::attach(host_, std::string(label), options_);
    if (!attached) return std::unexpected(attached.error());
    native_ = std::move(*attached);
    // The listener runs with the mutex held, so replacing it waits for a running call to end, and
    // once on_pointer_activity returns the old one is no longer called. It must not call
    // on_pointer_activity itself: the mutex is not recursive and would block for good.
    native_->platform().shaping.on_pointer_activity([this] {
      std::lock_guard lock(activity_mutex_);
      if (activity_listener_) activity_listener_();
    });
    // Published last, so another thread sees the pointer only when the platform is stored and its
    // callback registered.
    shaping_ = &native_->platform().shaping;
    return {};
  }

  std::optional<std::uint64_t> pointer_activity() override {
    // Loaded once, so the null test and the call use the same pointer even if the destructor
    // clears the member in between.
    platform::InputShaping* shaping = shaping_;
    return shaping ? shaping->pointer_activity() : std::nullopt;
  }
  // May be called before or after attach_bar, because the callback looks the listener up each
  // time; an empty function removes it.
  void on_pointer_activity(std::function<void()> listener) override {
    std::lock_guard lock(activity_mutex_);
    activity_listener_ = std::move(listener);
  }

  Result apply_input_shape(std::string_view label, std::vector<Rect> rects) override {
    // The overlay's and the notifications window's regions are the parts they draw.
    if (drawn_in_parts(label)) {
      // The parts are kept even if the window is not realized yet. write_paint then returns
      // success without drawing, and the next show or conceal uses them.
      paint_of(label).report(std::move(rects));
      return write_paint(label);
    }
    if (!native_) return fail("input shaping is not installed for this window");
    return native_->platform().shaping.apply_input_shape(label, std::move(rects));
  }

  Result apply_painted_shape(std::string_view label, std::vector<Rect> parts, std::optional<PaintMark> mark) override {
    if (label != bar_label) return fail("only the bar reports its drawn parts beside its input regions");
    // The record changes at once, only the write to the display waits. A show or conceal in
    // between therefore already draws the new parts.
    paint_of(label).report(std::move(parts));
    // The region goes to the display with the picture of the page's frame it belongs to, which
    // reaches the window after the page's message: a region written before would cut the old
    // picture to the new shape (black where it grew), one written later would show the new
    // picture with the old shape's edge.
    std::optional<host::DesktopHost::PaintMark> awaited;
    if (mark) awaited = host::DesktopHost::PaintMark{mark->x, mark->y, mark->rgb};
    // The host may run this after the framework is gone, so it holds a weak reference to alive_
    // and does nothing once that has expired. The label is copied because the caller's view may
    // not last until the paint.
    host_.after_next_paint(std::string(label), [this, alive = std::weak_ptr<bool>(alive_), label = std::string(label)] {
      // Run inside the paint that shows the page's frame, or after one: the toolkit flushes.
      if (alive.lock()) (void)write_paint(label, false);
    }, awaited);
    return {};
  }

  // Kept for the drawn region that comes with it (write_paint applies both).
  void apply_fill(std::string_view label, std::optional<std::uint32_t> rgb) override {
    if (label == bar_label) bar_fill_ = rgb;
  }

  void snapshot(std::string_view label, std::function<void(std::expected<std::string, std::string>)> done) override {
    host_.snapshot(std::string(label), std::move(done));
  }
  void install_provider_identity(std::string_view label, const std::string& provider_origin,
                                 std::function<void(Result)> done) override {
    host_.install_provider_identity(std::string(label), provider_origin, std::chrono::seconds(2),
                                    [done = std::move(done)](std::expected<void, std::string> outcome) {
                                      done(outcome ? Result{} : Result(fail(outcome.error())));
                                    });
  }
  // A window the host does not know gives an error, not a default of 1.0.
  std::expected<double, Error> scale_factor(std::string_view label) override {
    auto scale = host_.scale_factor(std::string(label));
    if (!scale) return fail("no window `" + std::string(label) + "`");
    return *scale;
  }

  std::vector<MonitorInfo> query_monitor_inventory() override {
    // Once the bar is attached, its own reserved strip counts as free work area.
    return native_ ? native_->platform().query_monitor_inventory() : inventory_.query_monitor_inventory();
  }

 private:
  static constexpr std::string_view overlay_label = "overlay";
  static constexpr std::string_view notifications_label = "notifications";

  static constexpr std::string_view bar_label = "bar";

  // Windows whose input regions are the parts they draw.
  static bool drawn_in_parts(std::string_view label) { return label == overlay_label || label == notifications_label; }
  // Wider than drawn_in_parts by the bar, whose input regions and drawn parts are reported apart:
  // the first go to the platform's input shaping, the second to its record here.
  static bool has_paint(std::string_view label) { return drawn_in_parts(label) || label == bar_label; }
  // Any label other than the first two ends up at the bar's record, so callers check the label
  // first, with has_paint or a direct comparison.
  OverlayPaint& paint_of(std::string_view label) {
    return label == overlay_label ? overlay_paint_ : label == notifications_label ? notifications_paint_ : bar_paint_;
  }

  void repaint(std::string_view label, bool concealed) {
    paint_of(label).conceal(concealed);
    // The window is there; a failed cut leaves it drawn whole, which the next report retries.
    (void)write_paint(label);
  }
  // Writes the window's kept parts to the display. `flush` is false only when called from the
  // paint callback, where the toolkit flushes itself.
  Result write_paint(std::string_view label, bool flush = true) {
    // Not realized yet: its first show or concealment draws the parts kept.
    auto xid = backend_->resolve(label);
    if (!xid) return {};
    auto scale = backend_->scale(*xid);
    // Asked anew at each write, so a compositing manager that started or stopped is noticed at the
    // next one. The exchange below stores the answer, so the event goes out once per change
    // however many windows are written afterwards.
    const bool composited = platform::compositing_manager_running();
    // The pages draw their translucent surfaces over an opaque ground where nothing blends them.
    if (composited_.exchange(composited) != composited) (void)emit("surface-context-changed", nullptr);
    // An unreadable or non-positive scale counts as 1.0. An absent shape differs from an empty
    // list of parts, and the log keeps them apart as -1 and 0.
    const platform::InputShape shape = paint_of(label).shape(composited, scale && *scale > 0 ? *scale : 1.0);
    logging::debug(surfaces_target, "drawn region",
                   {{"window", label},
                    {"composited", composited},
                    {"parts", shape ? static_cast<std::int64_t>(shape->size()) : -1},
                    {"fill", label == bar_label && bar_fill_ ? static_cast<std::int64_t>(*bar_fill_) : -1}});
    // Blended, the window's transparent parts show what lies below; a fill would hide it.
    if (label == bar_label) host_.set_fill(std::string(label), composited ? std::nullopt : bar_fill_);
    return platform::write_painted_shape(*xid, shape, flush);
  }

  // The host and the context are only referred to and have to outlive this object.
  host::DesktopHost& host_;
  const context::AppContext& context_;
  platform::DesktopPlatformOptions options_;
  // Declared before windows_ and inventory_, which are built from a reference to it: members are
  // created in this order and destroyed in reverse, so it outlasts both.
  std::unique_ptr<platform::Backend> backend_;
  std::unique_ptr<platform::SurfaceHost> windows_;
  platform::MonitorInventory inventory_;
  std::unique_ptr<platform::DesktopPlatform> native_;
  std::atomic<platform::InputShaping*> shaping_{nullptr};  // native_'s, for other threads
  std::atomic<bool> composited_{false};
  std::mutex activity_mutex_;
  std::function<void()> activity_listener_;  // told by the hook thread, bar attached or not yet
  OverlayPaint overlay_paint_;
  OverlayPaint notifications_paint_;
  OverlayPaint bar_paint_;
  // Kept even while windows are blended and no fill is set, so the first write after compositing
  // stops can bring it back.
  std::optional<std::uint32_t> bar_fill_;
  // Never read for its value; only its lifetime counts. Callbacks hold it weakly and give up once
  // this object has released it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work left with the host
};

}  // namespace

// The backend is made first, and if that fails its error is returned and no framework is built.
// The bar's platform is not attached here; that waits for attach_bar, which uses the options
// passed in.
std::expected<std::unique_ptr<SurfaceFramework>, Error> make_desktop_framework(
    host::DesktopHost& host, const context::AppContext& context, platform::DesktopPlatformOptions options) {
  auto backend = platform::make_x11_backend();
  if (!backend) return std::unexpected(backend.error());
  return std::make_unique<DesktopFramework>(host, context, std::move(options), std::move(*backend));
}

}  // namespace plivor::app::surfaces
