// Network interface totals from /proc/net/dev text, the loopback rule, and the rates between
// two samples. Pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/payloads.hpp"

namespace plivor::providers {

struct InterfaceCounters {
  std::string name;
  std::uint64_t received = 0;
  std::uint64_t transmitted = 0;
};

// The name before the colon, trimmed; received bytes the first number, transmitted bytes the
// ninth. Lines that do not parse (the two headings among them) are left out.
std::vector<InterfaceCounters> parse_net_dev(std::string_view text);

// "lo" or "lo0" exactly, or a name whose ASCII-lower-cased form contains "loopback".
bool is_loopback_interface(std::string_view name);

struct NetworkTotals {
  std::uint64_t received = 0;
  std::uint64_t transmitted = 0;
};

// Sums over the interfaces that are not loopback, saturating at the largest u64.
NetworkTotals sum_traffic(const std::vector<InterfaceCounters>& interfaces);

// One per sampler; empty (no instant) at start.
struct NetworkRateState {
  std::uint64_t received = 0;
  std::uint64_t transmitted = 0;
  std::optional<std::chrono::steady_clock::time_point> taken_at;
};

// Bytes per second since the previous sample (0 and 0 for the first, after no time, or for a
// total that went down), rounded half away from zero; stores `totals` and `now` in `state`.
NetworkData network_rates(NetworkRateState& state, const NetworkTotals& totals, std::chrono::steady_clock::time_point now);

}  // namespace plivor::providers
