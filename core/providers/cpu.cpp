/*
 * Parses the kernel's CPU time counters and clock frequencies from text, and turns successive
 * counter readings into usage percentages. The counters only grow in normal running, so usage
 * comes from the difference between two readings: CpuUsageTracker keeps the last one and replaces
 * it on each update. Its pairing of readings depends on parse_proc_stat returning CPUs in
 * ascending order without duplicates.
 */
#include "core/providers/cpu.hpp"

#include <algorithm>
#include <array>

#include "core/providers/text_fields.hpp"

namespace plivor::providers {

using detail::next_line;
using detail::next_word;
using detail::to_u64;

namespace {

// user nice system idle iowait irq softirq steal [guest guest_nice]; at least the first four.
std::optional<CpuTimes> parse_times(std::string_view rest) {
  std::array<std::uint64_t, 8> f{};
  std::size_t n = 0;
  for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest)) {
    auto value = to_u64(word);
    if (!value) return std::nullopt;
    // Fields past the eighth are checked and counted but not stored: the kernel already includes
    // guest time in user and nice, so adding it would count it twice.
    if (n < f.size()) f[n] = *value;
    ++n;
  }
  if (n < 4) return std::nullopt;
  using detail::saturating_add;
  std::uint64_t busy = 0;
  // Idle (3) and iowait (4) go only into the total. For "100 0 50 800 50", busy is 150 and total
  // is 1000.
  for (std::size_t i : {0, 1, 2, 5, 6, 7}) busy = saturating_add(busy, f[i]);
  return CpuTimes{busy, saturating_add(busy, saturating_add(f[3], f[4]))};
}

// A counter that went backwards counts as no progress instead of wrapping to a huge value.
std::uint64_t delta(std::uint64_t before, std::uint64_t after) { return after >= before ? after - before : 0; }

}  // namespace

ProcStat parse_proc_stat(std::string_view text) {
  ProcStat out;
  while (!text.empty()) {
    std::string_view line = next_line(text);
    std::string_view name = next_word(line);
    if (!name.starts_with("cpu")) continue;
    auto times = parse_times(line);
    if (!times) continue;
    if (name == "cpu") {
      out.overall = *times;
    } else if (auto n = to_u64(name.substr(3)); n && *n <= UINT32_MAX) {
      out.cpus.emplace_back(static_cast<unsigned>(*n), *times);
    }
  }
  std::stable_sort(out.cpus.begin(), out.cpus.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The stable sort keeps equal numbers in text order, so the first line for a CPU survives.
  out.cpus.erase(std::unique(out.cpus.begin(), out.cpus.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                 out.cpus.end());
  return out;
}

std::map<unsigned, std::uint64_t> parse_cpuinfo_mhz(std::string_view text) {
  std::map<unsigned, std::uint64_t> out;
  std::optional<unsigned> processor;
  while (!text.empty()) {
    std::string_view line = next_line(text);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = detail::trim(line.substr(0, colon));
    const std::string_view value = detail::trim(line.substr(colon + 1));
    if (key == "processor") {
      auto n = to_u64(value);
      // An unreadable number clears the current processor, so a following "cpu MHz" line isn't
      // credited to the previous one.
      processor = n && *n <= UINT32_MAX ? std::optional<unsigned>(static_cast<unsigned>(*n)) : std::nullopt;
    } else if (key == "cpu MHz" && processor) {
      // The fraction is cut off, not rounded: "2400.987" gives 2400.
      auto whole = to_u64(value.substr(0, value.find('.')));
      if (whole) out[*processor] = *whole;
    }
  }
  return out;
}

std::optional<std::uint64_t> parse_scaling_cur_freq_mhz(std::string_view text) {
  auto khz = to_u64(detail::trim(text));
  if (!khz) return std::nullopt;
  return *khz / 1000;
}

float cpu_usage_between(const std::optional<CpuTimes>& before, const CpuTimes& after) {
  if (!before) return 0;
  const std::uint64_t total = delta(before->total, after.total);
  if (total == 0) return 0;
  // Capped so that usage can't pass 100. From busy 150, total 1000 to busy 200, total 1200, the
  // result is 50 / 200 = 25 %.
  const std::uint64_t busy = std::min(delta(before->busy, after.busy), total);
  return static_cast<float>(100.0 * static_cast<double>(busy) / static_cast<double>(total));
}

void CpuUsageTracker::reset() {
  last_overall_.reset();
  last_.clear();
  overall_ = 0;
  per_cpu_.clear();
}

// The first update after a reset reports 0, having nothing to compare with. So does a CPU that was
// absent from the previous reading, for instance one just brought online.
void CpuUsageTracker::update(const ProcStat& stat) {
  overall_ = stat.overall ? cpu_usage_between(last_overall_, *stat.overall) : 0;
  last_overall_ = stat.overall;
  per_cpu_.clear();
  per_cpu_.reserve(stat.cpus.size());
  // Both lists ascend by number: one pass pairs each line with its earlier reading.
  auto before = last_.begin();
  for (const auto& [n, times] : stat.cpus) {
    while (before != last_.end() && before->first < n) ++before;
    const bool known = before != last_.end() && before->first == n;
    per_cpu_.emplace_back(n, cpu_usage_between(known ? std::optional(before->second) : std::nullopt, times));
  }
  // Replaced only after the loop, whose iterator walks the old list.
  last_ = stat.cpus;
}

std::chrono::steady_clock::duration cpu_refresh_delay(std::chrono::steady_clock::time_point last,
                                                      std::chrono::steady_clock::time_point now) {
  // With 30 ms elapsed of a 100 ms spacing, for example, 70 ms would remain.
  const auto elapsed = now - last;
  if (elapsed >= cpu_refresh_spacing) return {};
  return std::chrono::steady_clock::duration(cpu_refresh_spacing) - elapsed;
}

}  // namespace plivor::providers
