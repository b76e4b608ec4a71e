/*
 * Compares the two configurations held in a change and calls the shell port only for what differs.
 * One function deals with the monitor and the edge and suspends while the port works; the other
 * runs straight through and deals with the reservation and the window level. They share no state
 * except through the port.
 */
#include "app/commands/bar_layout_change.hpp"

#include "core/logging/log.hpp"

namespace plivor::app::commands {

namespace {

constexpr std::string_view bar_label = "bar";

bool monitor_preference_changed(const std::optional<config::MonitorPreference>& was,
                                const std::optional<config::MonitorPreference>& now) {
  if (was.has_value() != now.has_value()) return true;
  // Past the line above both are set or both are empty, so testing `was` alone makes both
  // dereferences valid.
  return was && (was->id != now->id || was->label != now->label);
}

}  // namespace

boost::asio::awaitable<void> move_bar_for_layout_change(const config::ConfigChange& change, ShellPort& port) {
  const auto& was = change.previous.layout;
  const auto& now = change.current.layout;
  const bool edge_changed = was.position != now.position;
  bool relocated = false;
  if (monitor_preference_changed(was.monitor, now.monitor)) {
    auto applying = port.apply_monitor_preference();
    auto applied = co_await std::move(applying);
    // A failed move leaves `relocated` false, so an edge change in the same configuration is still
    // handled below.
    if (applied) relocated = *applied;
    else logging::error(config_target, "failed to apply monitor preference; keeping the current monitor", {{"error", applied.error()}});
  }
  // When monitor and edge change together and the port reports a relocation, the edge steps are
  // skipped.
  if (!edge_changed || relocated) co_return;
  auto clearing = port.clear_overlays_before_edge_move(now.position);
  if (PortResult cleared = co_await std::move(clearing); !cleared)
    logging::warn(config_target, "failed to clear bar overlays before moving edge", {{"error", cleared.error()}});
  // The new edge is reserved when the bar next reports its geometry there.
  if (!port.has_window(bar_label)) co_return;
  if (PortResult released = port.schedule_appbar_update(std::nullopt); !released)
    logging::warn(config_target, "failed to release the old bar-edge reservation", {{"error", released.error()}});
}

void restack_bar_for_layout_change(const config::ConfigChange& change, ShellPort& port, const config::PlivorConfig& live) {
  const auto& was = change.previous;
  const auto& now = change.current;
  const bool behavior_changed = was.layout.behavior != now.layout.behavior;
  if (behavior_changed) {
    (void)port.clear_fullscreen_flag();
    if (port.has_window(bar_label)) {
      // Starts out as success, so the update below runs unless reading the stored dock fails.
      PortResult applied;
      std::optional<platform::AppBarDock> dock;
      if (now.layout.behavior == config::LayoutBehavior::reserve) {
        // A dock measured at another edge would reserve the wrong strip.
        auto stored = port.stored_bar_dock();
        if (!stored) applied = std::unexpected(stored.error());
        else if (*stored && (*stored)->edge == now.layout.position) dock = *stored;
      }
      // `dock` is still empty when the behavior is not `reserve`, nothing is stored, or the edges
      // differ; the update then releases the reservation, as in the edge move above.
      if (applied) applied = port.schedule_appbar_update(dock);
      if (!applied)
        logging::warn(config_target, "failed to apply bar reservation after behavior change", {{"error", applied.error()}});
    }
  }
  const bool level_changed = behavior_changed || was.layout.yield_to_fullscreen != now.layout.yield_to_fullscreen ||
                             was.z_order != now.z_order;
  if (!level_changed || !port.has_window(bar_label)) return;
  // Read after the flag was cleared above, so a behavior change does not choose the level from the
  // earlier full-screen state.
  const platform::WindowLevel level = platform::choose_window_level(live, port.fullscreen_flag());
  if (PortResult scheduled = port.schedule_window_level_update(level); !scheduled)
    logging::warn(config_target, "failed to apply native window-level change", {{"error", scheduled.error()}});
}

}  // namespace plivor::app::commands
