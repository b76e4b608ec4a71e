// The memory probe: a diagnostic mode chosen for one process by PLIVOR_MEMORY_PROBE, fixed for
// its life. Outside the mode nothing of the probe runs or logs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace plivor::app::lifecycle {

inline constexpr std::string_view memory_probe_target = "plivor::memory_probe";

enum class Mode : std::uint8_t { none, observe, no_events, no_state, no_dom, no_clocks };

// "observe", "no-events" ...; empty for none.
std::string_view mode_name(Mode mode);
// The variable's value (nullptr: unset), exact names only.
std::expected<Mode, std::string> mode_from_env(const char* value);

// INFO "memory probe flyout"; silent without a mode.
void log_memory_probe_flyout(Mode mode, std::string_view phase, std::uint64_t generation,
                             std::optional<std::string_view> tile);

}  // namespace plivor::app::lifecycle
