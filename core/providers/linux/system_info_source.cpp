// CPU and memory from /proc/stat, /proc/meminfo, cpufreq and /proc/cpuinfo.
#include <chrono>

#include "core/providers/cpu.hpp"
#include "core/providers/linux/kernel_file.hpp"
#include "core/providers/system_source.hpp"

namespace plivor::providers {

namespace {

namespace fs = std::filesystem;
using detail::read_kernel_file;

// 1 MiB; a larger file counts as a failed read.
constexpr std::size_t proc_file_cap = 1 << 20;
// /proc/cpuinfo costs about eight reads of /proc/stat: without cpufreq it is read at most this
// often, and so is the check for cpufreq.
constexpr auto frequency_probe_interval = std::chrono::seconds(10);

class LinuxSystemInfo final : public SystemInfoSource {
 public:
  explicit LinuxSystemInfo(const SystemRoots& roots)
      : stat_path_(roots.proc / "stat"),
        meminfo_path_(roots.proc / "meminfo"),
        cpuinfo_path_(roots.proc / "cpuinfo"),
        cpu_dir_(roots.sys / "devices" / "system" / "cpu"),
        kernel_files_(roots.proc == "/proc" && roots.sys == "/sys") {}

  // Drops the usage history but leaves the frequencies and the time of the last probe alone.
  void reset_cpu() override { usage_.reset(); }

  void refresh_cpu() override {
    // A failed read can leave part of a file in the buffer, so it is emptied and the tracker sees
    // no CPUs rather than half a list.
    if (!read_kernel_file(stat_path_, buffer_, proc_file_cap).ok()) buffer_.clear();
    // Must come before refresh_frequencies, which walks the tracker's CPUs and overwrites buffer_.
    usage_.update(parse_proc_stat(buffer_));
    refresh_frequencies();
  }

  float global_cpu_usage() const override { return usage_.overall(); }

  std::vector<CpuReading> cpus() const override {
    std::vector<CpuReading> out;
    out.reserve(usage_.per_cpu().size());
    for (const auto& [n, usage] : usage_.per_cpu()) {
      auto f = frequencies_.find(n);
      // A frequency of 0 stands for unknown.
      out.push_back({usage, f == frequencies_.end() ? 0 : f->second});
    }
    return out;
  }

  void refresh_memory() override {
    if (!read_kernel_file(meminfo_path_, buffer_, proc_file_cap).ok()) buffer_.clear();
    memory_ = parse_meminfo(buffer_);
  }

  MemoryFigures memory() const override { return memory_; }

  // Other roots are fixtures on an ordinary file system.
  bool reads_kernel_files() const override { return kernel_files_; }

 private:
  // scaling_cur_freq per CPU where any CPU has it, else the "cpu MHz" lines.
  void refresh_frequencies() {
    // With cpufreq, each refresh reads the per-CPU files. Without it, everything waits for the
    // probe: refreshing once a second, the call at 0 s reads, those up to 9 s return at once and
    // keep the old figures, and the one at 10 s reads again.
    const auto now = std::chrono::steady_clock::now();
    const bool probe = !probed_at_ || now - *probed_at_ >= frequency_probe_interval;
    if (!probe && !has_cpufreq_) return;
    std::map<unsigned, std::uint64_t> found;
    for (const auto& [n, usage] : usage_.per_cpu()) {
      const fs::path path = cpu_dir_ / ("cpu" + std::to_string(n)) / "cpufreq" / "scaling_cur_freq";
      // A CPU whose file is missing or unreadable is skipped and shows up as 0 in cpus, while the
      // others keep their figures.
      if (!read_kernel_file(path, buffer_, 64).ok()) continue;
      if (auto mhz = parse_scaling_cur_freq_mhz(buffer_)) found[n] = *mhz;
    }
    if (probe) {
      probed_at_ = now;
      // Decided anew at each probe, so cpufreq appearing or vanishing is noticed within the
      // interval. One CPU with a usable value is enough to pass over /proc/cpuinfo.
      has_cpufreq_ = !found.empty();
      if (!has_cpufreq_) {
        if (read_kernel_file(cpuinfo_path_, buffer_, proc_file_cap).ok()) found = parse_cpuinfo_mhz(buffer_);
      }
    }
    // Replaces the map as a whole, so CPUs that went away leave no old entry behind.
    frequencies_ = std::move(found);
  }

  fs::path stat_path_, meminfo_path_, cpuinfo_path_, cpu_dir_;
  std::string buffer_;
  CpuUsageTracker usage_;
  std::map<unsigned, std::uint64_t> frequencies_;
  // Empty until the first refresh, which therefore probes.
  std::optional<std::chrono::steady_clock::time_point> probed_at_;
  bool has_cpufreq_ = false;
  bool kernel_files_;
  MemoryFigures memory_;
};

}  // namespace

std::unique_ptr<SystemInfoSource> make_system_info_source(const SystemRoots& roots) {
  return std::make_unique<LinuxSystemInfo>(roots);
}

}  // namespace plivor::providers
