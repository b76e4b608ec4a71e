// The memory probe: a diagnostic mode chosen for one process by PLIVOR_MEMORY_PROBE, fixed for
// its life. Outside the mode nothing of the probe runs or logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <tuple>
#include <optional>
#include <string>
#include <string_view>

#include "app/diagnostics/probe_mode.hpp"

namespace plivor::app::diagnostics {

inline constexpr std::string_view memory_probe_target = "plivor::memory_probe";

// The variable's value (nullptr: unset), exact names only.
std::expected<Mode, std::string> mode_from_env(const char* value);

// The probe's count of plugin UI deliveries, fed by the desktop services with each batch. Every
// 30 s of deliveries it logs the window's totals and one line per source, then starts anew.
class DeliveryRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  struct Item {
    std::string_view plugin_id, tile_id, target;
    std::size_t html_bytes = 0;
  };
  struct Counts {
    std::uint64_t renders = 0, html_bytes = 0, suppressed = 0;
  };

  DeliveryRecorder(Mode mode, Clock::time_point started) : mode_(mode), started_(started), window_(started) {}
  // One batch at `now`; popups are not counted. Nothing at all without a mode.
  void record(std::span<const Item> batch, Clock::time_point now);

 private:
  Mode mode_;
  Clock::time_point started_, window_;
  Counts totals_;
  std::map<std::tuple<std::string, std::string, std::string>, Counts> sources_;
};

// INFO "memory probe flyout"; silent without a mode.
void log_memory_probe_flyout(Mode mode, std::string_view phase, std::uint64_t generation,
                             std::optional<std::string_view> tile);

}  // namespace plivor::app::diagnostics
