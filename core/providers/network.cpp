/*
 * Turns interface counter text into byte rates. Parsing yields an entry per interface, summing
 * folds the non-loopback ones into two totals, and the rate step compares those with the previous
 * sample. The caller's state object is the only memory between samples, so separate series need
 * separate objects.
 */
#include "core/providers/network.hpp"

#include <cmath>

#include "core/providers/text_fields.hpp"

namespace plivor::providers {

std::vector<InterfaceCounters> parse_net_dev(std::string_view text) {
  std::vector<InterfaceCounters> out;
  while (!text.empty()) {
    std::string_view line = detail::next_line(text);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = detail::trim(line.substr(0, colon));
    if (name.empty()) continue;
    std::string_view rest = line.substr(colon + 1);
    // All nine fields must parse, though only the first and ninth are kept: "eth0: 1500 3 0 0 0 0
    // 0 0 900" gives 1500 received and 900 transmitted.
    std::optional<std::uint64_t> numbers[9];
    bool ok = true;
    for (auto& n : numbers) {
      n = detail::to_u64(detail::next_word(rest));
      if (!n) {
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    out.push_back({std::string(name), *numbers[0], *numbers[8]});
  }
  return out;
}

bool is_loopback_interface(std::string_view name) {
  if (name == "lo" || name == "lo0") return true;
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("loopback") != std::string::npos;
}

NetworkTotals sum_traffic(const std::vector<InterfaceCounters>& interfaces) {
  NetworkTotals out;
  for (const auto& i : interfaces) {
    if (is_loopback_interface(i.name)) continue;
    out.received = detail::saturating_add(out.received, i.received);
    out.transmitted = detail::saturating_add(out.transmitted, i.transmitted);
  }
  return out;
}

namespace {

std::uint64_t rate(std::uint64_t before, std::uint64_t after, double seconds) {
  // Checked before the unsigned subtraction, which would wrap to a huge value for a counter that
  // went down.
  if (after <= before) return 0;
  // 1000 to 4000 bytes over 2 seconds gives 1500.
  const double value = std::round(static_cast<double>(after - before) / seconds);
  // 2^64 as a double; anything at or above it saturates.
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

NetworkData network_rates(NetworkRateState& state, const NetworkTotals& totals, std::chrono::steady_clock::time_point now) {
  const NetworkRateState previous = state;
  // Stored before the early returns, so the first sample, which reports zeros, still becomes the
  // baseline for the second.
  state = {totals.received, totals.transmitted, now};
  if (!previous.taken_at || now <= *previous.taken_at) return {};
  const double seconds = std::chrono::duration<double>(now - *previous.taken_at).count();
  if (!(seconds > 0)) return {};
  return {rate(previous.received, totals.received, seconds), rate(previous.transmitted, totals.transmitted, seconds)};
}

}  // namespace plivor::providers
