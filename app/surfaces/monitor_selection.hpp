// The effective monitor: the preferred display (`layout.monitor`), else the primary, else the
// first; its first commit at start-up, and the settings window's view of the displays.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/surfaces/surface_manager.hpp"
#include "core/config/monitor.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view monitor_selection_target = "plivor::surfaces::monitor";

struct MonitorChoice {
  std::size_t index = 0;
  std::string_view fallback_reason;  // "none", "primary-unavailable-first", "preferred-disconnected-..."
};

std::expected<MonitorChoice, Error> select_effective_monitor(const std::vector<MonitorInfo>& inventory,
                                                             const std::optional<config::MonitorPreference>& preference);

// Reads the inventory and the preference, selects and commits; start-up fails on an error.
Result initialize_monitor_selection(SurfaceManager& manager);

// {monitors, effectiveId, preferredConnected}.
std::expected<nlohmann::ordered_json, Error> get_monitor_state(SurfaceManager& manager);

}  // namespace plivor::app::surfaces
