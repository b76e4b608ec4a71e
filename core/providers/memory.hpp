// Memory figures from /proc/meminfo text. Pure.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/providers/payloads.hpp"

namespace plivor::providers {

struct MemoryFigures {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t swap_used = 0;
};

// MemTotal, MemAvailable, SwapTotal and SwapFree in bytes (kB × 1024); a missing line is 0.
MemoryFigures parse_meminfo(std::string_view text);

MemoryData memory_data(const MemoryFigures& figures);

}  // namespace plivor::providers
