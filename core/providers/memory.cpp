/*
 * Turns meminfo text into byte counts in one pass, then derives used memory and its percentage
 * from them. Subtractions stop at 0 and the conversion to bytes stops at UINT64_MAX, so odd input
 * can't wrap.
 */
#include "core/providers/memory.hpp"

#include "core/providers/text_fields.hpp"

namespace plivor::providers {

MemoryFigures parse_meminfo(std::string_view text) {
  std::uint64_t total = 0, available = 0, swap_total = 0, swap_free = 0;
  while (!text.empty()) {
    std::string_view line = detail::next_line(text);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    // Keys must match in full, so "SwapCached" is ignored.
    std::uint64_t* target = key == "MemTotal"       ? &total
                            : key == "MemAvailable" ? &available
                            : key == "SwapTotal"    ? &swap_total
                            : key == "SwapFree"     ? &swap_free
                                                    : nullptr;
    if (!target) continue;
    std::string_view rest = line.substr(colon + 1);
    auto kib = detail::to_u64(detail::next_word(rest));
    // An unreadable number leaves the counter as it was.
    if (!kib) continue;
    *target = *kib > UINT64_MAX / 1024 ? UINT64_MAX : *kib * 1024;
  }
  // SwapTotal 2048 and SwapFree 512 give 1572864 bytes used.
  return {total, available, swap_total, swap_total > swap_free ? swap_total - swap_free : 0};
}

MemoryData memory_data(const MemoryFigures& figures) {
  MemoryData out;
  out.total_bytes = figures.total;
  // Without a MemAvailable line, available is 0 and all memory counts as used.
  out.used_bytes = figures.total > figures.available ? figures.total - figures.available : 0;
  out.usage_percent = usage_percent(out.used_bytes, out.total_bytes);
  out.swap_used_bytes = figures.swap_used;
  out.swap_total_bytes = figures.swap_total;
  return out;
}

}  // namespace plivor::providers
