/*
 * Turns a failed plugin request into one sentence for display. The timeout sentence gets its limit
 * from format_duration, which picks the largest unit that fits and keeps the remainder as a
 * decimal fraction.
 */
#include "core/plugins/rpc/rpc_error.hpp"

#include <algorithm>
#include <cstdint>

namespace plivor::plugins {

// A negative duration counts as zero and prints "0ns".
std::string format_duration(std::chrono::nanoseconds d) {
  const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, d.count()));
  struct Unit {
    std::uint64_t size;
    const char* suffix;
  };
  static constexpr Unit units[] = {{1000000000ull, "s"}, {1000000ull, "ms"}, {1000ull, "\xC2\xB5s"}, {1ull, "ns"}};
  for (const auto& u : units) {
    // The second test lets the last unit take what no larger one did, zero included.
    if (ns >= u.size || u.size == 1) {
      std::string out = std::to_string(ns / u.size);
      std::uint64_t frac = ns % u.size;
      if (frac) {
        // For 1050 ms, 50000000 + 1000000000 gives "1050000000"; cutting the leading 1 leaves
        // "050000000", trimmed to "05", so the result is "1.05s".
        std::string digits = std::to_string(frac + u.size).substr(1);  // zero-padded
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
      }
      return out + u.suffix;
    }
  }
  return "0ns";
}

std::string RpcError::text() const {
  switch (kind) {
    case Kind::remote: return "plugin answered with an error: " + remote_text;
    case Kind::timeout:
      return "plugin did not respond within " + format_duration(timeout) +
             "; outcome unknown, query state before retrying";
    case Kind::too_many_in_flight:
      return "plugin already has " + std::to_string(limit) +
             " requests in flight; wait for a response before sending more";
    case Kind::closed: return "plugin connection closed before it responded";
  }
  return remote_text;
}

}  // namespace plivor::plugins
