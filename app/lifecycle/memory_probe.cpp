/*
 * Turns the environment value into a mode and writes the flyout log lines for it. One name table
 * serves both parsing and printing, so a mode is logged in the spelling the variable accepts.
 */
#include "app/lifecycle/memory_probe.hpp"

#include <unistd.h>

#include <array>
#include <vector>

#include "core/logging/log.hpp"
#include "core/text/utf8.hpp"

namespace plivor::app::lifecycle {

namespace {
// Indexed by the enum's value, so the order must match Mode: "no-state" at index 3 is
// Mode::no_state.
constexpr std::array<std::string_view, 6> names{"", "observe", "no-events", "no-state", "no-dom", "no-clocks"};
}

std::string_view mode_name(Mode mode) { return names[static_cast<std::size_t>(mode)]; }

std::expected<Mode, std::string> mode_from_env(const char* value) {
  if (value == nullptr) return Mode::none;
  const std::string_view text(value);
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string("PLIVOR_MEMORY_PROBE must contain valid Unicode"));
  // Starts at 1 so that a variable set to empty text is an error, not a match for the empty name
  // of Mode::none.
  for (std::size_t i = 1; i < names.size(); ++i)
    if (text == names[i]) return static_cast<Mode>(i);
  return std::unexpected(std::string(
      "PLIVOR_MEMORY_PROBE must be observe, no-events, no-state, no-dom or no-clocks; unset it for normal operation"));
}

void log_memory_probe_flyout(Mode mode, std::string_view phase, std::uint64_t generation,
                             std::optional<std::string_view> tile) {
  if (mode == Mode::none) return;
  std::vector<logging::Field> fields{{"app_pid", static_cast<std::uint32_t>(::getpid())},
                                     {"mode", mode_name(mode)},
                                     {"phase", phase},
                                     {"generation", generation}};
  if (tile) fields.emplace_back("tile", *tile);
  logging::emit(logging::Level::info, memory_probe_target, "memory probe flyout", fields);
}

}  // namespace plivor::app::lifecycle
