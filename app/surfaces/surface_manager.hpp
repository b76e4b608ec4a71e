// The one shared record of surface state under the surface lifecycle lock, and the operations
// every surface part relies on: making sure a surface's window exists, closing it, readiness,
// the effective monitor, and the deliveries held until a window reports ready.
//
// Threads: any. The lock is held only to copy or update fields, never across a window call,
// an emit or a wait. ensure_surface blocks its caller (inline on the main thread);
// ensure_surface_async suspends a task instead.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/diagnostics/probe_mode.hpp"
#include "app/platform/poison_mutex.hpp"
#include "app/surfaces/framework.hpp"
#include "app/surfaces/surface_kind.hpp"
#include "core/config/config_store.hpp"
#include "core/config/model.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/wait_queue.hpp"

namespace plivor::app::surfaces {

struct SettingsSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ShellNotice {
  std::string key;
  std::uint32_t ttl_ms = 3000;
};

enum class FlyoutMode { peek, pinned };
struct FlyoutRequest {
  std::string tile_id;
  std::uint64_t generation = 0;
  FlyoutMode mode = FlyoutMode::peek;
  bool preserve_content = false;
};

// What the overlay page measured of a flyout (measures.hpp reads and checks it).
struct OverlayMeasure {
  std::uint64_t generation = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t inset = 0;
  std::uint32_t gap = 0;
  std::uint32_t pointer_reserve = 0;
};

// What the notifications page measured, CSS pixels; a part not shown is none.
struct NotificationMeasure {
  std::optional<platform::SurfaceSize> popup;
  std::optional<platform::SurfaceSize> notice;
  std::uint32_t edge_inset = 0;
  std::uint32_t gap = 0;
};

struct SurfaceState {
  std::vector<MonitorInfo> monitors;
  std::optional<std::string> effective_monitor_id;
  std::optional<Rect> effective_work_area;
  // The work area the windows other than the bar were last given (surface_work_area).
  std::optional<Rect> announced_work_area;
  std::set<SurfaceKind> ready_surfaces;
  std::vector<nlohmann::json> pending_popups;
  std::optional<ShellNotice> pending_notice;
  std::optional<NotificationMeasure> notification_measure;
  std::optional<std::string> settings_group;
  std::uint64_t settings_moves = 0;  // the settings window's moves and resizes so far
  struct Flyout {
    FlyoutRequest request;
    Rect trigger;
    // Opened from the bar: the tile's box in the bar window (CSS pixels), which the flyout follows.
    std::optional<Rect> bar_trigger;
    std::optional<OverlayMeasure> measure;  // the overlay's last for this generation
  };
  std::optional<Flyout> flyout;
  struct FlyoutPlacement {
    Rect rect;
    std::uint32_t pointer_x = 0;
    bool up = true;
    // The height the flyout may take on its side, what taller content scrolls inside.
    std::uint32_t room = 0;
    bool operator==(const FlyoutPlacement&) const = default;
  };
  std::optional<FlyoutPlacement> flyout_placement;
  struct Tooltip {
    std::string text;
    std::uint64_t generation = 0;
    Rect trigger;
  };
  std::optional<Tooltip> tooltip;
  struct TooltipPlacement {
    Rect rect;
    bool top = true;
  };
  std::optional<TooltipPlacement> tooltip_placement;
  struct Menu {
    nlohmann::json items;
    std::uint64_t generation = 0;
    Point anchor;
  };
  std::optional<Menu> menu;
  std::optional<Rect> menu_bounds;
  std::optional<Rect> overlay_bounds;
  std::uint64_t overlay_generation = 0;
  std::uint64_t focused_at = 0;
  bool overlay_focused = false;
  std::uint64_t bar_edge_epoch = 0;
  std::optional<config::BarPosition> pending_bar_edge;
  std::optional<Rect> bar_rect;  // the window, unshifted by autohide
  // Where the bar is drawn in that window (the window is larger); what flyouts, menus and the
  // settings window keep clear of, and what autohide pushes past the edge.
  std::optional<Rect> bar_extent;
  std::optional<Rect> bar_dock_rect;
  struct Reservation {  // the edge and dock of the last geometry report, CSS pixels
    config::BarPosition edge = config::BarPosition::bottom;
    Rect rect;
  };
  std::optional<Reservation> bar_reservation;
  std::uint64_t reservation_generation = 0;
  std::uint64_t autohide_generation = 0;
  std::uint32_t autohide_offset = 0;
  std::uint32_t visible_height = 8;
  bool revealed = true;
};

inline constexpr std::size_t max_pending_popups = 50;

Error lifecycle_lock_poisoned_error();

// Runs `work` on the main thread (in place there) and resumes the task with its result; the
// two texts are the errors when it cannot be handed over or is dropped unrun.
boost::asio::awaitable<Result> on_main(SurfaceFramework& framework, std::function<Result()> work,
                                       std::string dispatch_error, std::string dropped_error);
// The usual texts of a window step.
boost::asio::awaitable<Result> on_main(SurfaceFramework& framework, std::function<Result()> work);
// Conceals a transient surface on the main thread and waits for it.
boost::asio::awaitable<Result> conceal_transient_surface(SurfaceFramework& framework, std::string label);

// What the manager calls out to, given once when it is made; every member may be empty.
struct SurfaceHooks {
  // The flyout replay of a ready overlay with the tile's content; none: the request alone.
  std::function<Result(const FlyoutRequest&)> deliver_flyout = {};
  // Spawns one bar pointer resample (resample_bar_pointer); none where no task runtime runs.
  std::function<void()> resample_bar_pointer = {};
  // Starts a surface task that its owner ends at its stop (the autohide animation, the settled
  // reservation, the overlay's dismissal after a focus loss); none: such moves are made at once,
  // the others run detached.
  std::function<void(boost::asio::awaitable<void>)> spawn = {};
  // How the surface tasks pause (the bar geometry's waits, the settled reservation).
  runtime::Clock* clock = &runtime::system_clock();
  // The process's memory-probe mode; the flyout's checkpoints are logged only while one runs.
  diagnostics::Mode probe_mode = diagnostics::Mode::none;
  // The configuration's one write path, for the settings window's geometry; none: not saved.
  std::shared_ptr<config::ConfigWatcher> config = {};
  // Main thread: a creation on the main thread that failed after its window was handed out (the
  // web engine's answer comes later); none: logged only.
  std::function<void(SurfaceKind, const Error&)> creation_failed = {};
};

class SurfaceManager {
 public:
  SurfaceManager(std::string settings_title, std::optional<std::string> embed_origin, SurfaceFramework& framework,
                 std::function<config::PlivorConfig()> current_config, SurfaceHooks hooks = {});

  // The settings window's title, for its next creation; a language change sets it again.
  std::string settings_title() const {
    std::lock_guard lock(title_mutex_);
    return settings_title_;
  }
  void set_settings_title(std::string title) {
    std::lock_guard lock(title_mutex_);
    settings_title_ = std::move(title);
  }
  const std::optional<std::string>& embed_origin() const { return embed_origin_; }
  SurfaceFramework& framework() { return framework_; }
  const SurfaceHooks& hooks() const { return hooks_; }
  runtime::Clock& clock() const { return *hooks_.clock; }
  diagnostics::Mode probe_mode() const { return hooks_.probe_mode; }
  config::PlivorConfig current_config() const { return current_config_ ? current_config_() : config::PlivorConfig::defaults(); }

  // The window's label once it exists.
  std::expected<std::string, Error> ensure_surface(SurfaceKind kind, std::optional<SettingsSize> size = std::nullopt);
  boost::asio::awaitable<std::expected<std::string, Error>> ensure_surface_async(
      SurfaceKind kind, std::optional<SettingsSize> size = std::nullopt);
  Result close_surface(SurfaceKind kind);
  std::expected<bool, Error> is_surface_ready(SurfaceKind kind);
  std::expected<std::uint64_t, Error> current_overlay_generation();
  std::expected<bool, Error> settings_open();

  // Monitor selection.
  std::expected<MonitorInfo, Error> effective_monitor();
  Result commit_monitor_selection(std::vector<MonitorInfo> inventory, const MonitorInfo& chosen);

  // The page of `label` reported ready: mark it and send what was held or is open for it.
  Result surface_ready(std::string_view label);
  // A plugin popup delivery: emitted when the notifications page is ready, else held (at most
  // 50, oldest dropped) and the window made sure of.
  Result deliver_popup(nlohmann::json delivery, std::string_view plugin_id);
  // The shell notice: emitted when the notifications page is ready, else held (replacing one).
  boost::asio::awaitable<Result> show_notice(ShellNotice notice);

  // The bar's or overlay's managed origin; none for the others or before one is known.
  std::expected<std::optional<Point>, Error> managed_origin(std::string_view label);

  // Runs `f(state)` under the lock; the poisoned-lock error when a holder failed inside it.
  template <class F>
  auto with_state(F&& f) -> std::expected<decltype(f(std::declval<SurfaceState&>())), Error> {
    auto guard = mutex_.lock();
    if (!guard) return std::unexpected(lifecycle_lock_poisoned_error());
    if constexpr (std::is_void_v<decltype(f(state_))>) {
      f(state_);
      return {};
    } else {
      return f(state_);
    }
  }

  // The bar pointer sample last sent: none yet, or the sample (none: outside). Shared by the
  // watchdog and the resamples, under its own lock, never with the lifecycle lock.
  struct LastPointer {
    std::mutex mutex;
    std::optional<std::optional<std::array<double, 2>>> sent;
  } last_pointer;
  // Wakes a pointer watchdog parked while the pointer rests outside the bar: every burst of
  // pointer activity and every resample rings it. Shared, so the hook thread may hold it.
  struct PointerBell {
    runtime::detail::WaitQueue queue;
    std::uint64_t rings = 0;  // under queue.mutex()
  };
  std::shared_ptr<PointerBell> pointer_bell = std::make_shared<PointerBell>();

 private:
  bool is_prepared(SurfaceKind kind);
  friend void create_surface_window(SurfaceManager&, SurfaceKind, std::optional<SettingsSize>,
                                    std::function<void(std::expected<std::string, Error>)>);
  // The creation on the main thread: its answer when it came at once, else the label.
  std::expected<std::string, Error> create_here(SurfaceKind kind, std::optional<SettingsSize> size);
  // Expires with the manager: an answer of the web engine that comes later finds it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void mark_prepared(SurfaceKind kind, bool prepared);
  Result close_settings();
  Result close_notifications();
  Result replay_overlay(const std::optional<FlyoutRequest>& flyout, const std::optional<SurfaceState::Menu>& menu,
                        const std::optional<SurfaceState::Tooltip>& tooltip);
  Result replay_notifications(std::vector<nlohmann::json> popups, std::optional<ShellNotice> notice);

  mutable std::mutex title_mutex_;  // guards settings_title_ alone
  std::string settings_title_;
  const std::optional<std::string> embed_origin_;
  SurfaceFramework& framework_;
  std::function<config::PlivorConfig()> current_config_;
  const SurfaceHooks hooks_;
  platform::PoisonMutex mutex_;
  SurfaceState state_;
  std::set<SurfaceKind> prepared_;  // windows whose creation ran to its end: only these are handed out
};

}  // namespace plivor::app::surfaces
