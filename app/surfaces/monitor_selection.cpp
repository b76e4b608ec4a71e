/*
 * Picks the display the shell lives on and reports the committed pick. select_effective_monitor is
 * a plain choice over an inventory; initialize_monitor_selection feeds it the live inventory and
 * commits the result to the manager's state, and get_monitor_state reads that state back as JSON.
 * The commit must come first, since the report fails while no effective id is stored.
 */
#include "app/surfaces/monitor_selection.hpp"

#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using nlohmann::ordered_json;

std::expected<MonitorChoice, Error> select_effective_monitor(const std::vector<MonitorInfo>& inventory,
                                                             const std::optional<config::MonitorPreference>& preference) {
  if (inventory.empty()) return platform::fail("no connected monitor is available");
  if (preference) {
    for (std::size_t i = 0; i < inventory.size(); ++i)
      if (inventory[i].id == preference->id) return MonitorChoice{i, "none"};
  }
  // Index 0 is the answer when no record is primary. With a preference for B and the inventory A,
  // C where C is primary, the result is index 1 and "preferred-disconnected-primary"; with no
  // primary it is index 0 and "preferred-disconnected-first".
  std::size_t chosen = 0;
  bool primary = false;
  for (std::size_t i = 0; i < inventory.size(); ++i) {
    if (inventory[i].primary) {
      chosen = i;
      primary = true;
      break;
    }
  }
  if (preference) return MonitorChoice{chosen, primary ? "preferred-disconnected-primary" : "preferred-disconnected-first"};
  return MonitorChoice{chosen, primary ? "none" : "primary-unavailable-first"};
}

Result initialize_monitor_selection(SurfaceManager& manager) {
  auto inventory = manager.framework().query_monitor_inventory();
  const auto preference = manager.current_config().layout.monitor;
  auto choice = select_effective_monitor(inventory, preference);
  if (!choice) return std::unexpected(choice.error());
  // Copied out, as is the count, because the inventory is moved into the commit below and the log
  // line still needs both.
  const MonitorInfo chosen = inventory[choice->index];
  const std::size_t connected = inventory.size();
  if (auto committed = manager.commit_monitor_selection(std::move(inventory), chosen); !committed) return committed;
  logging::info(monitor_selection_target, "monitor selection initialized",
                {{"preferred", preference ? std::string_view(preference->id) : std::string_view("none")},
                 {"effective", chosen.id},
                 {"fallback_reason", choice->fallback_reason},
                 {"connected", connected}});
  return {};
}

std::expected<ordered_json, Error> get_monitor_state(SurfaceManager& manager) {
  const auto preference = manager.current_config().layout.monitor;  // read outside the lock
  auto state = manager.with_state([&](SurfaceState& s) -> std::expected<ordered_json, Error> {
    if (!s.effective_monitor_id) return platform::fail("monitor selection is not initialized");
    ordered_json monitors = ordered_json::array();
    // True from the outset without a preference; otherwise only a matching id among the committed
    // monitors sets it.
    bool connected = !preference;
    for (const auto& m : s.monitors) {
      ordered_json view;
      view["id"] = m.id;
      view["label"] = m.label;
      view["width"] = m.width;
      view["height"] = m.height;
      view["scaleFactor"] = m.scale_factor;
      view["primary"] = m.primary;
      monitors.push_back(std::move(view));
      if (preference && m.id == preference->id) connected = true;
    }
    ordered_json out;
    out["monitors"] = std::move(monitors);
    out["effectiveId"] = *s.effective_monitor_id;
    out["preferredConnected"] = connected;
    return out;
  });
  // Two layers: this error is with_state's own, while *state carries the lambda's answer or its
  // failure.
  if (!state) return std::unexpected(state.error());
  return *state;
}

}  // namespace plivor::app::surfaces
