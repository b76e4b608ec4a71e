// The memory-probe mode of the process: chosen once by PLIVOR_MEMORY_PROBE, fixed for its life,
// registered for the windows whether or not a probe runs. Header only: the command layer reads
// it without the rest of the probe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace plivor::app::diagnostics {

enum class Mode : std::uint8_t { none, observe, no_events, no_state, no_dom, no_clocks };

inline constexpr std::array<std::string_view, 6> mode_names{"", "observe", "no-events", "no-state", "no-dom", "no-clocks"};

// "observe", "no-events" ...; empty for none.
constexpr std::string_view mode_name(Mode mode) { return mode_names[static_cast<std::size_t>(mode)]; }

// Exactly one of the five names; the empty text is no name.
constexpr std::optional<Mode> mode_from_name(std::string_view name) {
  for (std::size_t i = 1; i < mode_names.size(); ++i)
    if (name == mode_names[i]) return static_cast<Mode>(i);
  return std::nullopt;
}

}  // namespace plivor::app::diagnostics
