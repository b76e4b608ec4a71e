/*
 * Builds the shared sampling sources and takes single samples from them. A read locks its source,
 * refreshes it and converts the result before unlocking, so no other read here changes the data
 * halfway. CPU and memory reads share one source and lock, and the CPU reads also share the time
 * of the last refresh, which decides whether one must wait.
 */
#include "core/providers/provider_sources.hpp"

#include <algorithm>
#include <thread>

#include "core/providers/cpu.hpp"

namespace plivor::providers {

ProviderSources make_provider_sources(const SystemRoots& roots) {
  ProviderSources out;
  out.battery = make_battery_reader(roots);
  out.cpu_memory = std::make_shared<CpuMemorySource>(make_system_info_source(roots));
  out.disks = std::make_shared<Guarded<DiskSource>>(make_disk_source(roots));
  out.network = std::make_shared<Guarded<NetworkSource>>(make_network_source(roots));
  out.media = std::make_shared<MediaWorker>();
  out.audio = std::make_shared<AudioEndpointCell>();
  return out;
}

namespace {

// Takes no lock itself; the caller holds the source's mutex.
CpuData cpu_data(const SystemInfoSource& source) {
  CpuData out;
  const auto cpus = source.cpus();
  out.per_core.reserve(cpus.size());
  for (const auto& cpu : cpus) {
    out.per_core.push_back(cpu.usage_percent);
    // The highest core frequency stands for the whole CPU: 2400 and 3100 give 3100, and no cores
    // give 0.
    out.frequency_mhz = std::max(out.frequency_mhz, cpu.frequency_mhz);
  }
  out.usage_percent = source.global_cpu_usage();
  return out;
}

}  // namespace

CpuData sample_cpu(CpuMemorySource& s) {
  std::lock_guard lock(s.mutex);
  // The sleeps hold the lock: two cpu samplers never refresh less than 200 ms apart, and a
  // memory read waits for them.
  if (!s.last_cpu_refresh) {
    // Usage is measured between two refreshes, so the first sample takes a baseline and waits
    // before the refresh below.
    s.source->reset_cpu();
    s.source->refresh_cpu();
    std::this_thread::sleep_for(cpu_refresh_spacing);
  } else if (auto wait = cpu_refresh_delay(*s.last_cpu_refresh, std::chrono::steady_clock::now()); wait.count() > 0) {
    // A refresh 150 ms ago leaves 50 ms to wait.
    std::this_thread::sleep_for(wait);
  }
  s.source->refresh_cpu();
  s.last_cpu_refresh = std::chrono::steady_clock::now();
  return cpu_data(*s.source);
}

MemoryData sample_memory(CpuMemorySource& s) {
  std::lock_guard lock(s.mutex);
  s.source->refresh_memory();
  return memory_data(s.source->memory());
}

std::optional<CpuData> try_sample_cpu(CpuMemorySource& s) {
  if (!s.source->reads_kernel_files()) return std::nullopt;
  std::unique_lock lock(s.mutex, std::try_to_lock);
  // The lock is tested first because last_cpu_refresh may only be read while holding it.
  if (!lock || !s.last_cpu_refresh ||
      cpu_refresh_delay(*s.last_cpu_refresh, std::chrono::steady_clock::now()).count() > 0)
    return std::nullopt;
  s.source->refresh_cpu();
  s.last_cpu_refresh = std::chrono::steady_clock::now();
  return cpu_data(*s.source);
}

std::optional<MemoryData> try_sample_memory(CpuMemorySource& s) {
  if (!s.source->reads_kernel_files()) return std::nullopt;
  std::unique_lock lock(s.mutex, std::try_to_lock);
  if (!lock) return std::nullopt;
  s.source->refresh_memory();
  return memory_data(s.source->memory());
}

std::vector<DiskMountData> sample_disks(Guarded<DiskSource>& s) {
  std::lock_guard lock(s.mutex);
  s.source->refresh();
  return disk_list(s.source->disks());
}

NetworkTotals sample_network(Guarded<NetworkSource>& s) {
  std::lock_guard lock(s.mutex);
  s.source->refresh();
  // Summed under the lock, since another sampler's refresh may change the interface list.
  return sum_traffic(s.source->interfaces());
}

}  // namespace plivor::providers
