// The reservation half of the native integration: thickness, position query and strut, upkeep
// after notifications, the full-screen notice, window-manager restarts, release.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/platform/input_shape.hpp"
#include "app/platform/native_window.hpp"
#include "app/platform/window_level.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::platform {

namespace logging = plivor::logging;
using config::BarPosition;

namespace {

// The pause before restore_appbar_after_explorer_restart tries again for a call_lock_ that another
// update holds.
constexpr std::chrono::milliseconds restore_retry{10};

Error not_installed_error() { return Error("the window-manager integration is not installed for this window"); }

// Text for the dock field of the error lines. An empty dock, which asks for a release, reads
// "None".
std::string dock_text(const std::optional<AppBarDock>& dock) {
  if (!dock) return "None";
  return std::string("Some(Dock { edge: ") + (dock->edge == BarPosition::top ? "Top" : "Bottom") +
         ", rect: Rect { x: " + std::to_string(dock->rect.x) + ", y: " + std::to_string(dock->rect.y) +
         ", w: " + std::to_string(dock->rect.w) + ", h: " + std::to_string(dock->rect.h) + " } })";
}

}  // namespace

// Gives the strip's depth in device pixels, measured from the window's edge to the far side of the
// dock, so a gap between bar and edge is part of it. The dock is in logical units, client_height
// in pixels. With y 8, h 36, scale 1.25 and a height of 60, a top bar gives ceil(44 * 1.25) = 55
// and a bottom bar 60 - 10 = 50. There is no value for an empty dock, a window without height or a
// dock lying wholly outside the window.
std::optional<std::int32_t> appbar_thickness(BarPosition edge, const Rect& dock, std::int32_t client_height,
                                             double scale) {
  if (dock.w == 0 || dock.h == 0 || client_height <= 0) return std::nullopt;
  const std::int32_t top = saturate_i32(std::floor(dock.y * scale));
  // Floor for the near side and ceil for the far side round outwards, so a partly covered pixel is
  // reserved too. The sum is made in double, which leaves no integer addition to overflow.
  const std::int32_t far = saturate_i32(std::ceil((static_cast<double>(dock.y) + dock.h) * scale));
  // Widened to 64 bits because a dock above the window has a negative top, and subtracting it
  // could pass the 32-bit range.
  const std::int32_t uncapped = edge == BarPosition::top ? far : saturate_i32(std::int64_t{client_height} - top);
  if (uncapped <= 0) return std::nullopt;
  // The strip never gets deeper than the window: a dock reaching to 90 in a window 60 high gives
  // 60. apply_dock notes such a case and measures again when the height changes.
  return std::min(client_height, uncapped);
}

// Turns the dock's logical x range into device columns on the screen. With the window at 1920, x
// 10, w 100 and scale 1.5, the result is 1935 to 2085. The negated test on scale also turns away
// NaN, which a plain scale <= 0 would let through.
std::optional<Columns> dock_columns(std::int32_t window_x, const Rect& dock, double scale) {
  if (dock.w == 0 || dock.h == 0 || !(scale > 0.0)) return std::nullopt;
  const std::int64_t left = std::int64_t{window_x} + static_cast<std::int64_t>(std::floor(dock.x * scale));
  const std::int64_t right = std::int64_t{window_x} + static_cast<std::int64_t>(std::ceil((static_cast<double>(dock.x) + dock.w) * scale));
  return Columns{saturate_i32(left), saturate_i32(right)};
}

// Lays a strip of the given thickness against the edge of the available space: 40 at the bottom of
// a space ending at 1080 covers 1040 to 1080. Being measured from the available space and not from
// the monitor, it lies next to what other docks already hold.
Bounds requested_strip(BarPosition edge, const Bounds& available, std::int32_t thickness, std::optional<Columns> columns) {
  // A bar narrower than the edge reserves only the columns it covers.
  std::int32_t left = available.left, right = available.right;
  if (columns && columns->left < columns->right) {
    const std::int32_t l = std::max(left, columns->left), r = std::min(right, columns->right);
    // Columns 500 to 900 in a space of 0 to 1920 are taken as they are. Columns 2000 to 2100 share
    // nothing with that space, so the full width stays.
    if (l < r) left = l, right = r;
  }
  if (edge == BarPosition::bottom)
    return {left, saturate_i32(std::int64_t{available.bottom} - thickness), right, available.bottom};
  return {left, available.top, right, saturate_i32(std::int64_t{available.top} + thickness)};
}

// Works the depth out again from the logical thickness, so it follows a changed scale: 40 logical
// gives 60 at 1.5 and 80 at 2.0. A result rounded to 0 is raised to 1, then capped by
// client_height, which the caller has already checked to be positive.
std::int32_t reapplied_thickness(double logical_thickness, double scale, std::int32_t client_height) {
  const std::int32_t n = saturate_i32(std::round(logical_thickness * scale));
  return std::min(client_height, std::max(1, n));
}

std::expected<MonitorArea, Error> NativeIntegration::query_bar_monitor(NativeWindow bar) {
  auto area = backend_.monitor_of(bar);
  if (!area) return std::unexpected(Error("failed to query the bar's monitor bounds", area.error()));
  // An empty monitor counts as a failure, so no caller computes a strip inside a rectangle without
  // area.
  if (area->monitor.width() <= 0 || area->monitor.height() <= 0)
    return fail("the X server reported no monitor for the bar window");
  return *area;
}

std::expected<std::int32_t, Error> NativeIntegration::query_bar_client_height(NativeWindow bar) {
  auto height = backend_.client_height(bar);
  if (!height) return std::unexpected(Error("failed to query the bar window's size", height.error()));
  return *height;
}

std::expected<double, Error> NativeIntegration::bar_dpi_scale(NativeWindow bar) {
  auto scale = backend_.scale(bar);
  if (!scale) return std::unexpected(scale.error());
  // Written as a negation so that NaN fails as well. set_appbar_position divides by this value.
  if (!(*scale > 0.0)) return std::unexpected(zero_dpi_error());
  return *scale;
}

// Talks to the backend only. The caller sets state_.registered under state_mutex_ once this has
// succeeded; the same split holds for remove_appbar.
Result NativeIntegration::register_appbar(NativeWindow proxy) {
  if (auto r = backend_.register_proxy(proxy); !r)
    return fail("the window manager did not take the bar's reservation window", r.error());
  return {};
}

Result NativeIntegration::remove_appbar(NativeWindow proxy) {
  if (auto r = backend_.remove_proxy(proxy); !r)
    return fail("failed to release the bar's screen reservation", r.error());
  return {};
}

// The columns start from the stored anchor, not from a position asked of the window. Without an
// anchor there are no columns, and requested_strip then takes the whole width of the available
// space.
std::optional<Columns> NativeIntegration::placed_dock_columns(const Rect& dock, double scale) {
  const auto anchor = bar_anchor();
  if (!anchor) return std::nullopt;
  return dock_columns(anchor->x, dock, scale);
}

// Finds the bar's monitor, asks what other docks leave free at the edge, and hands the strip cut
// from that space to set_appbar_position.
std::expected<AppBarReservation, Error> NativeIntegration::query_appbar_position(NativeWindow proxy, NativeWindow bar,
                                                                                 BarPosition edge,
                                                                                 std::int32_t thickness,
                                                                                 std::optional<Columns> columns) {
  auto monitor = query_bar_monitor(bar);
  if (!monitor) return std::unexpected(monitor.error());
  auto available = backend_.query_position(proxy, edge, monitor->monitor);
  if (!available) return std::unexpected(Error("failed to read the edge space other docks reserve", available.error()));
  return set_appbar_position(proxy, bar, edge, thickness, monitor->monitor,
                             requested_strip(edge, *available, thickness, columns));
}

// Sets the strip, moves the proxy window onto what was granted and builds the record of it. It
// does not touch state_; the caller stores the result under the mutex. The scale is read first, so
// a failure there leaves the existing strip as it was.
std::expected<AppBarReservation, Error> NativeIntegration::set_appbar_position(NativeWindow proxy, NativeWindow bar,
                                                                               BarPosition edge, std::int32_t thickness,
                                                                               const Bounds& monitor,
                                                                               const Bounds& requested) {
  auto scale = bar_dpi_scale(bar);
  if (!scale) return std::unexpected(scale.error());
  auto reserved = backend_.set_position(proxy, edge, requested);
  if (!reserved) return std::unexpected(Error("failed to set the bar's screen reservation", reserved.error()));
  if (auto moved = backend_.move_proxy(proxy, *reserved); !moved)
    return std::unexpected(Error("failed to move the reservation window onto its reserved strip", moved.error()));
  // Asked again because the strip just set can change the work area. Only the work area is taken
  // from this answer; the monitor bounds stay those the request was computed from.
  auto after = query_bar_monitor(bar);
  if (!after) return std::unexpected(after.error());
  AppBarReservation r;
  r.scale_factor = *scale;
  r.monitor = monitor;
  // Both rectangles are kept: reserved is what the backend granted, requested is what
  // reapply_appbar_reservation compares with to see whether anything moved.
  r.requested = requested;
  r.reserved = *reserved;
  r.work = after->work;
  // Stored free of the scale so that a reapply can follow a new one: 60 pixels at 1.5 are kept as
  // 40.
  r.logical_thickness = thickness / *scale;
  r.reserved_thickness = thickness;
  r.dpi = static_cast<std::uint32_t>(std::lround(*scale * 96.0));
  r.edge = edge;
  return r;
}

// Applied again on every resize of the bar, so a debug line; a reapply after a system notice
// is rare and stays an info line.
constexpr std::string_view reservation_applied = "screen reservation applied";

void NativeIntegration::log_appbar_geometry(NativeWindow bar, NativeWindow proxy, const Rect& dock,
                                            const AppBarReservation& r, std::string_view message) {
  // The text itself picks the level: a caller passing any other message than reservation_applied
  // logs at info.
  const logging::Level level = message == reservation_applied ? logging::Level::debug : logging::Level::info;
  logging::emit(level, appbar_target, message,
                {{"host_hwnd", bar},
                 {"appbar_hwnd", proxy},
                 {"edge", r.edge == BarPosition::top ? "Top" : "Bottom"},
                 {"logical_x", dock.x},
                 {"logical_y", dock.y},
                 {"logical_width", dock.w},
                 {"logical_height", dock.h},
                 {"reserved_thickness", r.reserved_thickness},
                 {"dpi", r.dpi},
                 {"scale_factor", r.scale_factor},
                 {"monitor_left", r.monitor.left},
                 {"monitor_top", r.monitor.top},
                 {"monitor_right", r.monitor.right},
                 {"monitor_bottom", r.monitor.bottom},
                 {"reserved_left", r.reserved.left},
                 {"reserved_top", r.reserved.top},
                 {"reserved_right", r.reserved.right},
                 {"reserved_bottom", r.reserved.bottom},
                 {"work_left", r.work.left},
                 {"work_top", r.work.top},
                 {"work_right", r.work.right},
                 {"work_bottom", r.work.bottom}});
}

// On the window thread the update runs before this returns; from another thread it is posted.
// Success means only that it ran or was queued, since apply_appbar_reservation logs its own
// failures and returns nothing. The posted call owns its copy of the label but captures this, so
// the integration must still exist when it runs.
Result NativeIntegration::schedule_appbar_update(std::string label, std::optional<AppBarDock> dock,
                                                 std::optional<Point> position) {
  if (backend_.on_window_thread()) {
    apply_appbar_reservation(label, dock, position);
    return {};
  }
  if (!backend_.post([this, label = std::move(label), dock, position] { apply_appbar_reservation(label, dock, position); }))
    return fail("failed to schedule the screen reservation update on the main thread", Error("the window event loop has stopped"));
  return {};
}

// Reserves the strip for a measured dock, registering the proxy first if needed. Both callers hold
// call_lock_, which keeps two updates from mixing their steps. state_mutex_ is held only for short
// reads and writes, never across a backend call, so the bar's identity is checked again each time
// it is taken.
Result NativeIntegration::apply_dock(NativeWindow bar, const AppBarDock& dock) {
  NativeWindow proxy;
  bool was_registered;
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(native_window_state_poisoned_error());
    if (state_.bar_window != bar) return std::unexpected(not_installed_error());
    if (!state_.appbar_window) return fail("the reservation window is not created");
    proxy = *state_.appbar_window;
    was_registered = state_.registered;
  }
  auto client_height = query_bar_client_height(bar);
  if (!client_height) return std::unexpected(client_height.error());
  auto scale = bar_dpi_scale(bar);
  if (!scale) return std::unexpected(scale.error());
  auto thickness = appbar_thickness(dock.edge, dock.rect, *client_height, *scale);
  // A window asked for a new height takes it later: a strip measured against the height it has
  // now follows it once it has (bar_configured).
  const bool by_height = dock.edge == BarPosition::bottom ||
                         std::ceil((static_cast<double>(dock.rect.y) + dock.rect.h) * *scale) > *client_height;
  // Not a failure: the shell may not have measured its bar yet. Nothing is changed, so a strip
  // reserved earlier stays in force.
  if (!thickness) {
    logging::debug(native_target, "screen reservation deferred until the shell measures a bar inside its window",
                   {{"bar", rect_text(dock.rect)}});
    return {};
  }
  // A placeholder that both branches below overwrite.
  std::expected<AppBarReservation, Error> reservation = std::unexpected(Error(""));
  if (was_registered) {
    reservation = query_appbar_position(proxy, bar, dock.edge, *thickness, placed_dock_columns(dock.rect, *scale));
  } else {
    if (auto registered = register_appbar(proxy); !registered) return registered;
    {
      auto guard = state_mutex_.lock();
      if (!guard) return std::unexpected(native_window_state_poisoned_error());
      if (state_.bar_window != bar) return std::unexpected(not_installed_error());
      // Set as soon as the proxy is registered, so that a later release knows there is something
      // to remove.
      state_.registered = true;
    }
    reservation = query_appbar_position(proxy, bar, dock.edge, *thickness, placed_dock_columns(dock.rect, *scale));
    // A first reservation that fails takes the registration back, so the next update starts from
    // the beginning. If the removal fails too, registered stays true, and the next update or
    // release still treats the proxy as registered.
    if (!reservation) {
      if (auto removed = remove_appbar(proxy); !removed)
        return fail("the failed reservation window also could not be released: " + removed.error().message(),
                    reservation.error());
      auto guard = state_mutex_.lock();
      if (guard && state_.bar_window == bar) state_.registered = false;
      return std::unexpected(reservation.error());
    }
  }
  // Reached with an error only for a proxy registered before; the stored reservation then keeps
  // its last good values.
  if (!reservation) return std::unexpected(reservation.error());
  {
    // The fields are written under one lock, so refit and reapply never read the dock of one
    // update with the reservation of another.
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(native_window_state_poisoned_error());
    if (state_.bar_window != bar) return std::unexpected(not_installed_error());
    state_.reservation = *reservation;
    state_.dock_rect = dock.rect;
    state_.dock_edge = dock.edge;
    // A bottom strip depends on the window's height in each case, a top one only where the dock
    // reaches past the window. A top dock ending at 45 with scale 2 wants 90 pixels; in a window
    // 60 high it gets 60, and 60 is stored here. Once the height differs,
    // refit_reservation_to_height measures again. Empty means that no refit is needed.
    state_.reserved_for_height = by_height ? std::optional(*client_height) : std::nullopt;
  }
  log_appbar_geometry(bar, proxy, dock.rect, *reservation, reservation_applied);
  return {};
}

void NativeIntegration::apply_appbar_reservation(std::string_view label, std::optional<AppBarDock> dock,
                                                 std::optional<Point> position) {
  auto bar = backend_.resolve(label);
  if (!bar) {
    logging::error(strut_target, "failed to update the screen reservation",
                   {{"error", resolve_bar_error(bar.error()).message()}, {"dock", dock_text(dock)}});
    return;
  }
  // Must come before apply_dock, which takes the strip's columns from this anchor.
  if (position) set_bar_anchor(*position);
  Result outcome;
  if (auto call = call_lock_.lock()) {
    // No dock means the bar gives up its reservation.
    outcome = dock ? apply_dock(*bar, *dock) : release_appbar_reservation(*bar);
  } else {
    outcome = std::unexpected(appbar_call_lock_poisoned_error());
  }
  if (!outcome)
    logging::error(strut_target, "failed to update the screen reservation; maximized windows may overlap the bar",
                   {{"error", outcome.error().message()}, {"dock", dock_text(dock)}});
  // Runs after a failed update as well. call_lock_ was released at the end of the if statement
  // above.
  move_bar_back_after_work_area_change(*bar);
}

// Repeats apply_dock with the stored dock when the window has taken another height than the strip
// was measured against. It does nothing when no dock is registered or the strip does not depend on
// the height.
void NativeIntegration::refit_reservation_to_height(NativeWindow bar) {
  std::optional<AppBarDock> dock;
  std::optional<std::int32_t> height;
  if (auto guard = state_mutex_.lock(); guard && state_.bar_window == bar && state_.registered && state_.dock_edge) {
    dock = AppBarDock{*state_.dock_edge, state_.dock_rect};
    height = state_.reserved_for_height;
  }
  if (!dock || !height) return;
  // An unchanged height ends it here. apply_dock stores the height it used, so a repeated notice
  // with the same height causes no further work.
  if (auto now = query_bar_client_height(bar); !now || *now == *height) return;
  Result outcome;
  if (auto call = call_lock_.lock()) outcome = apply_dock(bar, *dock);
  else outcome = std::unexpected(appbar_call_lock_poisoned_error());
  if (!outcome)
    logging::error(strut_target, "failed to update the screen reservation; maximized windows may overlap the bar",
                   {{"error", outcome.error().message()}, {"dock", dock_text(dock)}});
}

// Computes the strip again from the stored logical thickness and the present scale, monitor and
// neighbouring docks, and sets it if the request differs or force is true. It takes call_lock_
// itself, so a caller must not hold that lock. Failures are logged and not returned, as no caller
// could act on them.
void NativeIntegration::reapply_appbar_reservation(NativeWindow proxy, std::string_view reason, bool force) {
  // call_lock_ comes before state_mutex_, the order used throughout these methods; taking them the
  // other way round could deadlock.
  auto call = call_lock_.lock();
  if (!call) {
    logging::error(native_target, "the screen reservation lock is poisoned; reservation was not reapplied");
    return;
  }
  NativeWindow bar;
  Rect dock;
  BarPosition edge;
  AppBarReservation stored;
  {
    auto guard = state_mutex_.lock();
    if (!guard) {
      logging::error(native_target, "failed to read the screen reservation state",
                     {{"error", native_window_state_poisoned_error().message()}});
      return;
    }
    // A notice for a replaced proxy, or one arriving while nothing is reserved, is dropped without
    // a log line.
    if (state_.appbar_window != proxy || !state_.registered || !state_.dock_edge || !state_.reservation ||
        !state_.bar_window)
      return;
    bar = *state_.bar_window;
    dock = state_.dock_rect;
    edge = *state_.dock_edge;
    stored = *state_.reservation;
  }
  // Gathers the failing steps into one result, so each way of failing ends in the single error
  // line below.
  auto attempt = [&]() -> Result {
    auto client_height = query_bar_client_height(bar);
    if (!client_height) return std::unexpected(client_height.error());
    auto scale = bar_dpi_scale(bar);
    if (!scale) return std::unexpected(scale.error());
    // A zero, NaN or infinite thickness must stop here, because reapplied_thickness would
    // otherwise raise or cap it into a strip that looks valid.
    if (!(std::isfinite(stored.logical_thickness) && stored.logical_thickness > 0.0) || *client_height <= 0)
      return fail("stored bar geometry produced an empty screen reservation");
    const std::int32_t thickness = reapplied_thickness(stored.logical_thickness, *scale, *client_height);
    auto monitor = query_bar_monitor(bar);
    if (!monitor) return std::unexpected(monitor.error());
    auto available = backend_.query_position(proxy, edge, monitor->monitor);
    if (!available) return fail("failed to read the edge space other docks reserve", available.error());
    const Bounds requested = requested_strip(edge, *available, thickness, placed_dock_columns(dock, *scale));
    // Setting a strut can itself change the work area, and that notice leads back here through
    // proxy_work_area_changed. Leaving an equal request alone ends the circle. The comparison uses
    // the requested strip, since the granted one may differ from it.
    if (!force && stored.edge == edge && stored.reserved_thickness == thickness && stored.requested == requested) {
      logging::debug(native_target, "the work area change moved nothing; the strut was left as it is",
                     {{"reason", reason}});
      return {};
    }
    auto reservation = set_appbar_position(proxy, bar, edge, thickness, monitor->monitor, requested);
    if (!reservation) return std::unexpected(reservation.error());
    // Skipped if the proxy was replaced meanwhile, so the record of an old window does not land in
    // the state of a new one.
    if (auto guard = state_mutex_.lock(); guard && state_.appbar_window == proxy) state_.reservation = *reservation;
    log_appbar_geometry(bar, proxy, dock, *reservation, reason);
    return {};
  };
  if (Result r = attempt(); !r)
    logging::error(native_target, "failed to reapply the screen reservation", {{"error", r.error().message()}});
}

// Removes the strip and forgets the dock. The caller holds call_lock_. A bar without a
// registration succeeds without a backend call, so releasing twice does no harm.
Result NativeIntegration::release_appbar_reservation(NativeWindow bar) {
  std::optional<NativeWindow> proxy;
  bool was_registered;
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(native_window_state_poisoned_error());
    if (state_.bar_window != bar) return std::unexpected(not_installed_error());
    proxy = state_.appbar_window;
    was_registered = state_.registered;
  }
  if (was_registered) {
    if (!proxy) return fail("the reservation window is not created");
    // Returns before the state is cleared, so registered stays true and a later release tries the
    // removal again.
    if (auto removed = remove_appbar(*proxy); !removed) return removed;
  }
  {
    auto guard = state_mutex_.lock();
    if (guard && state_.bar_window == bar) {
      // With these cleared, later notices find nothing to reapply, refit or restore. dock_rect
      // keeps its old value, which is not read while dock_edge is empty.
      state_.registered = false;
      state_.reservation.reset();
      state_.dock_edge.reset();
    }
  }
  if (was_registered)
    logging::info(native_target, "screen reservation released: the bar's strut is cleared", {{"host_hwnd", bar}, {"appbar_hwnd", *proxy}});
  return {};
}

// ---- proxy events ----

void NativeIntegration::proxy_work_area_changed(NativeWindow proxy) {
  {
    auto guard = state_mutex_.lock();
    if (!guard || state_.appbar_window != proxy) return;
  }
  // Outside the block above, because reapply_appbar_reservation locks state_mutex_ itself.
  reapply_appbar_reservation(proxy, "screen reservation reapplied after the work area changed");
}

void NativeIntegration::proxy_fullscreen_changed(NativeWindow proxy, bool active) { handle_fullscreen(proxy, active); }

// Turns a full-screen notice into the shared yield flag and the bar's window level. The handle is
// copied under the mutex, so the configuration callback and the level update run without it.
void NativeIntegration::handle_fullscreen(NativeWindow proxy, bool active) {
  AppHandle app;
  {
    auto guard = state_mutex_.lock();
    if (!guard) {
      logging::error(native_target, "failed to read the full-screen state",
                     {{"error", native_window_state_poisoned_error().message()}});
      return;
    }
    if (state_.appbar_window != proxy || !state_.registered || !state_.app_handle) return;
    app = *state_.app_handle;
  }
  if (!app.fullscreen_yield_active) return;
  const config::PlivorConfig config = app.config();
  // The bar yields only in the reserve behavior. In another one the flag ends up false even while
  // a full-screen window is active.
  const bool next = active && config.layout.behavior == config::LayoutBehavior::reserve;
  // The exchange stores the new value and shows the old one in a single step, so a repeated notice
  // stops here and only a real change schedules a level update.
  if (app.fullscreen_yield_active->exchange(next) == next) return;
  const WindowLevel level = choose_window_level(config, next);
  // Without a bar window there is no level to set, but the flag is already stored and the change
  // is still logged.
  if (backend_.resolve("bar")) {
    if (auto scheduled = levels_.schedule_window_level_update("bar", level); !scheduled)
      logging::error(window_target,
                     "failed to apply the fullscreen window-level change; bar stacking may remain stale until the next "
                     "surface or configuration update",
                     {{"error", scheduled.error().message()}, {"active", active}, {"level", level_name(level)}});
  }
  logging::info(window_target, "full-screen window state changed",
                {{"active", active}, {"level", level_name(level)}});
}

void NativeIntegration::window_manager_restarted(NativeWindow proxy) {
  {
    auto guard = state_mutex_.lock();
    if (!guard || state_.appbar_window != proxy) return;
  }
  restore_appbar_after_explorer_restart(proxy);
}

// Logs the first failure of a series only, since the restore may run and fail repeatedly. A
// successful registration resets the flag.
void NativeIntegration::report_explorer_restore_failure(const Error& error) {
  if (!explorer_restore_failure_reported_.exchange(true))
    logging::error(taskbar_target,
                   "failed to restore the screen reservation after the window manager restarted; plivor will retry on the next bar "
                   "geometry update, or restart plivor if maximized windows overlap it",
                   {{"error", error.message()}});
}

// Registers the proxy afresh with the new window manager and sets its strip again. A retry runs
// the whole method once more, including the stacking step, so each step must bear being repeated.
void NativeIntegration::restore_appbar_after_explorer_restart(NativeWindow proxy) {
  // The new window manager decides the stacking afresh: apply the panel order again.
  if (auto bar = bar_window()) keep_bar_behind_taskbar(*bar);
  else report_explorer_restore_failure(Error("the bar window is unavailable after the window manager restarted"));

  auto call = call_lock_.try_lock();
  if (!call) {
    // Only a busy lock is worth another try; a poisoned one is reported at once.
    if (call.error() == PoisonMutex::Failure::poisoned) {
      report_explorer_restore_failure(appbar_call_lock_poisoned_error());
      return;
    }
    // An update holds the lock (perhaps on another thread for a while): try again shortly
    // rather than spinning the loop.
    if (!backend_.post_after(restore_retry, [this, proxy] { restore_appbar_after_explorer_restart(proxy); })) {
      // No retry can come any more. Clearing the flag makes the next apply_dock register the proxy
      // from the beginning.
      if (auto guard = state_mutex_.lock(); guard && state_.appbar_window == proxy) state_.registered = false;
      report_explorer_restore_failure(Error("the window event loop has stopped"));
    }
    return;
  }
  {
    auto guard = state_mutex_.lock();
    if (!guard) {
      report_explorer_restore_failure(native_window_state_poisoned_error());
      return;
    }
    // No dock was reserved before the restart, so there is nothing to restore.
    if (state_.appbar_window != proxy || !state_.dock_edge || !state_.reservation) return;
    // Cleared before the removal: if registering fails below, the next apply_dock takes the path
    // of a first registration instead of relying on one the new window manager does not have.
    state_.registered = false;
  }
  // A failed removal alone is no error, as the registration after it decides the outcome. It is
  // mentioned only when that fails too.
  Result removed = remove_appbar(proxy);
  Result added = register_appbar(proxy);
  if (!added) {
    if (!removed)
      report_explorer_restore_failure(
          Error("the previous reservation window also could not be removed: " + removed.error().message(), added.error()));
    else report_explorer_restore_failure(added.error());
    return;
  }
  {
    auto guard = state_mutex_.lock();
    // state_mutex_ was free during the two backend calls, so the proxy may have been replaced. In
    // that case the flag is not set for a window that was not registered here.
    if (!guard || state_.appbar_window != proxy) {
      report_explorer_restore_failure(Error("the screen reservation changed while it was being restored"));
      return;
    }
    state_.registered = true;
  }
  explorer_restore_failure_reported_ = false;
  // Must be released before the call below, which takes the same lock and would otherwise wait for
  // its own caller.
  call->unlock();
  // The removal dropped the strip: set it again even where the geometry is unchanged.
  reapply_appbar_reservation(proxy, "screen reservation restored after the window manager restarted", true);
}

}  // namespace plivor::app::platform
