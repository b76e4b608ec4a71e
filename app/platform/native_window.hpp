// The bar's binding to the desktop: one record of the attached bar and of the proxy window that
// reserves the bar's strip, the reservation itself (thickness from the measured dock, position
// query, strut), its upkeep after work-area, scale and window-manager changes, the full-screen
// notice, keeping the bar behind other panels, the move back to its anchor, and the release.
//
// Threads: everything runs on the window thread except schedule_appbar_update (any thread) and
// release_native_platform_state (its caller's thread). Lock order: the reservation call lock
// before the native window state; the state lock is held only to copy or store fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/app_handle.hpp"
#include "app/platform/backend.hpp"
#include "app/platform/poison_mutex.hpp"
#include "core/config/sections.hpp"

namespace plivor::app::platform {

inline constexpr std::string_view native_target = "plivor::platform::windows::native";
inline constexpr std::string_view taskbar_target = "plivor::platform::windows::native::taskbar";
inline constexpr std::string_view strut_target = "plivor::platform::windows::strut";
inline constexpr std::string_view appbar_target = "plivor::platform::windows::appbar";
inline constexpr std::string_view placement_target = "plivor::platform::windows::placement";

// What the bar wants to reserve: its edge and the dock it measured, CSS pixels of its window.
struct AppBarDock {
  config::BarPosition edge = config::BarPosition::bottom;
  Rect rect;
};

struct AppBarReservation {
  double scale_factor = 1.0;
  Bounds monitor;
  Bounds requested;
  Bounds reserved;
  Bounds work;
  double logical_thickness = 0.0;
  std::int32_t reserved_thickness = 0;
  std::uint32_t dpi = 96;
  config::BarPosition edge = config::BarPosition::bottom;
};

// The strip's thickness in physical pixels for a dock in a window of this client height and
// scale; none defers the reservation (an empty dock or window, or a dock outside the window).
std::optional<std::int32_t> appbar_thickness(config::BarPosition edge, const Rect& dock, std::int32_t client_height,
                                             double scale);
// The screen columns the bar's dock covers, [left, right), for a window whose left edge is at
// `window_x` (physical pixels); none for an empty dock.
struct Columns {
  std::int32_t left;
  std::int32_t right;
};
std::optional<Columns> dock_columns(std::int32_t window_x, const Rect& dock, double scale);
// The strip of that thickness at the edge of the area the window system left, as wide as the
// dock's columns within it (the whole edge without them, or when they miss it).
Bounds requested_strip(config::BarPosition edge, const Bounds& available, std::int32_t thickness,
                       std::optional<Columns> columns = std::nullopt);
// After a scale change: the stored logical thickness at the new scale, at least 1, at most the
// client height.
std::int32_t reapplied_thickness(double logical_thickness, double scale, std::int32_t client_height);
// The panel the bar must stay directly below (top first; the first dock client other than the
// bar and its proxy whose frame overlaps the bar's), none when there is none or the bar already
// lies directly below it.
std::optional<NativeWindow> taskbar_to_stay_below(const std::vector<StackedClient>& top_first, NativeWindow bar,
                                                  NativeWindow proxy, const Bounds& bar_frame);

class InputShaping;
class WindowLevels;
class MonitorInventory;

class NativeIntegration : public BackendEvents {
 public:
  NativeIntegration(Backend& backend, InputShaping& shaping, WindowLevels& levels, MonitorInventory& monitors);
  ~NativeIntegration() override;

  // ---- the bar window ----
  Result attach_native_bar_window(std::string_view label, AppHandle app);
  Result release_native_platform_state();
  void move_bar_back_after_work_area_change(NativeWindow bar);
  Result post_bar_move_back(NativeWindow bar);
  Result take_and_destroy_appbar_proxy();
  void set_bar_anchor(Point anchor);
  std::optional<Point> bar_anchor();

  // ---- the reservation ----
  Result schedule_appbar_update(std::string label, std::optional<AppBarDock> dock, std::optional<Point> position);
  void apply_appbar_reservation(std::string_view label, std::optional<AppBarDock> dock, std::optional<Point> position);
  // `force` sets the strip again even when nothing changed (after the window manager lost it).
  void reapply_appbar_reservation(NativeWindow proxy, std::string_view reason, bool force = false);
  Result release_appbar_reservation(NativeWindow bar);  // the call lock is held by the caller
  void restore_appbar_after_explorer_restart(NativeWindow proxy);

  // ---- what tests and callers read ----
  std::optional<NativeWindow> bar_window();
  std::optional<NativeWindow> proxy_window();
  std::optional<AppBarReservation> reservation();
  bool registered();
  NativeWindow own_proxy() { return proxy_window().value_or(0); }

  // ---- window system events ----
  void bar_configured(NativeWindow bar, std::optional<Point> position) override;
  void bar_scale_changed(NativeWindow bar) override;
  void bar_destroying(NativeWindow bar) override;
  void bar_unrealized(NativeWindow bar) override;
  void display_changed() override;
  void proxy_work_area_changed(NativeWindow proxy) override;
  void proxy_fullscreen_changed(NativeWindow proxy, bool active) override;
  void window_manager_restarted(NativeWindow proxy) override;

 private:
  struct State {
    std::optional<NativeWindow> bar_window;
    std::optional<NativeWindow> appbar_window;
    std::optional<AppHandle> app_handle;
    std::optional<AppBarReservation> reservation;
    Rect dock_rect;
    std::optional<config::BarPosition> dock_edge;
    bool registered = false;
    // The reservation was measured against the window's height then (a bottom bar's, or a top
    // bar's cut to a window that had not taken the dock's height yet): it follows a new one.
    std::optional<std::int32_t> reserved_for_height;
  };

  void reset_state();  // a poisoned lock skips the reset
  Result reset_state_checked();
  void keep_bar_behind_taskbar(NativeWindow bar);
  void refit_reservation_to_height(NativeWindow bar);
  void handle_fullscreen(NativeWindow proxy, bool active);
  void report_explorer_restore_failure(const Error& error);
  std::expected<MonitorArea, Error> query_bar_monitor(NativeWindow bar);
  std::expected<std::int32_t, Error> query_bar_client_height(NativeWindow bar);
  std::expected<double, Error> bar_dpi_scale(NativeWindow bar);
  std::expected<AppBarReservation, Error> query_appbar_position(NativeWindow proxy, NativeWindow bar,
                                                                config::BarPosition edge, std::int32_t thickness,
                                                                std::optional<Columns> columns);
  // The dock's columns on the screen, from where the bar was last placed.
  std::optional<Columns> placed_dock_columns(const Rect& dock, double scale);
  std::expected<AppBarReservation, Error> set_appbar_position(NativeWindow proxy, NativeWindow bar,
                                                              config::BarPosition edge, std::int32_t thickness,
                                                              const Bounds& monitor, const Bounds& requested);
  Result register_appbar(NativeWindow proxy);
  Result remove_appbar(NativeWindow proxy);
  void log_appbar_geometry(NativeWindow bar, NativeWindow proxy, const Rect& dock, const AppBarReservation& r,
                           std::string_view message);
  Result apply_dock(NativeWindow bar, const AppBarDock& dock);

  Backend& backend_;
  InputShaping& shaping_;
  WindowLevels& levels_;
  MonitorInventory& monitors_;
  PoisonMutex state_mutex_;
  State state_;
  PoisonMutex anchor_mutex_;
  std::optional<Point> anchor_;
  PoisonMutex call_lock_;
  static constexpr int max_move_backs = 3;  // in a row, to one anchor
  std::atomic<int> move_backs_{0};
  std::atomic<bool> explorer_restore_failure_reported_{false};
  std::atomic<bool> taskbar_search_unavailable_reported_{false};  // once per run
};

Error native_window_state_poisoned_error();
Error appbar_call_lock_poisoned_error();

}  // namespace plivor::app::platform
