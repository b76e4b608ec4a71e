// CPU usage from the kernel's cumulative time counters: parsing /proc/stat and /proc/cpuinfo
// text, and the usage of each line between two refreshes. Pure; the Linux source feeds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace plivor::providers {

// busy = user + nice + system + irq + softirq + steal (guest time is already inside user and
// nice); total = busy + idle + iowait.
struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

struct ProcStat {
  std::optional<CpuTimes> overall;                  // the "cpu" line
  std::vector<std::pair<unsigned, CpuTimes>> cpus;  // the "cpuN" lines in ascending N
};

// Lines that do not parse are left out; an offline CPU has no line and is not listed.
ProcStat parse_proc_stat(std::string_view text);

// "processor" number to the truncated "cpu MHz" of /proc/cpuinfo.
std::map<unsigned, std::uint64_t> parse_cpuinfo_mhz(std::string_view text);

// scaling_cur_freq (kHz) as whole MHz, truncated; nothing when it is not a number.
std::optional<std::uint64_t> parse_scaling_cur_freq_mhz(std::string_view text);

// 100 × Δbusy / Δtotal, 0 when Δtotal is 0 or there is no earlier reading.
float cpu_usage_between(const std::optional<CpuTimes>& before, const CpuTimes& after);

// Usage of every line between the last two refreshes.
class CpuUsageTracker {
 public:
  // Forgets the earlier counters.
  void reset();
  void update(const ProcStat& stat);

  float overall() const { return overall_; }
  // In ascending CPU number, one per cpuN line of the latest refresh.
  const std::vector<std::pair<unsigned, float>>& per_cpu() const { return per_cpu_; }

 private:
  std::optional<CpuTimes> last_overall_;
  // The last refresh's lines in ascending number: read and replaced in place each tick, so a
  // refresh allocates nothing once the CPU count is known.
  std::vector<std::pair<unsigned, CpuTimes>> last_;
  float overall_ = 0;
  std::vector<std::pair<unsigned, float>> per_cpu_;
};

// The source needs 200 ms between two usage refreshes: how long to wait before refreshing at
// `now` after one at `last`.
inline constexpr std::chrono::milliseconds cpu_refresh_spacing{200};
std::chrono::steady_clock::duration cpu_refresh_delay(std::chrono::steady_clock::time_point last,
                                                      std::chrono::steady_clock::time_point now);

}  // namespace plivor::providers
