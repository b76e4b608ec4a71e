#include "app/commands/app_state.hpp"

#include <array>
#include <utility>

namespace plivor::app::commands {

namespace {

constexpr std::array<std::pair<MemoryProbeMode, std::string_view>, 5> probe_names{{
    {MemoryProbeMode::observe, "observe"},
    {MemoryProbeMode::no_events, "no-events"},
    {MemoryProbeMode::no_state, "no-state"},
    {MemoryProbeMode::no_dom, "no-dom"},
    {MemoryProbeMode::no_clocks, "no-clocks"},
}};

}  // namespace

std::string embed_root_url(const AppState& state) {
  return state.embed_address ? "http://" + *state.embed_address + "/" : std::string();
}

std::string_view memory_probe_name(MemoryProbeMode mode) {
  for (const auto& [m, name] : probe_names)
    if (m == mode) return name;
  return {};
}

std::optional<MemoryProbeMode> parse_memory_probe(std::string_view name) {
  for (const auto& [m, n] : probe_names)
    if (n == name) return m;
  return std::nullopt;
}

}  // namespace plivor::app::commands
