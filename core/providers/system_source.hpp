// The platform facilities the samples read: the system information source (CPU, memory,
// disks, network interfaces) and the battery reader. The Linux implementations in linux/ read
// the kernel's files under root folders given as parameters, so fixtures can stand in.
//
// Threads: a source is used under its holder's mutex (provider_sources.hpp), on the blocking
// pool or, for a system information source that reads kernel files, on the hub's loop; the
// battery reader keeps no state and may be called from several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/disk.hpp"
#include "core/providers/memory.hpp"
#include "core/providers/network.hpp"
#include "core/providers/payloads.hpp"

namespace plivor::providers {

struct CpuReading {
  float usage_percent = 0;
  std::uint64_t frequency_mhz = 0;
};

class SystemInfoSource {
 public:
  virtual ~SystemInfoSource() = default;
  // Usage is measured between two refreshes at least 200 ms apart.
  virtual void reset_cpu() = 0;
  virtual void refresh_cpu() = 0;
  virtual float global_cpu_usage() const = 0;
  // One per logical CPU, in a stable order.
  virtual std::vector<CpuReading> cpus() const = 0;
  virtual void refresh_memory() = 0;
  virtual MemoryFigures memory() const = 0;
  // True when every refresh reads only the kernel's own files (/proc and /sys), which the
  // kernel writes as they are read and which never wait on a device: the hub may then take a
  // sample on its event loop instead of handing it to the blocking pool.
  virtual bool reads_kernel_files() const { return false; }
};

class DiskSource {
 public:
  virtual ~DiskSource() = default;
  virtual void refresh() = 0;
  virtual const std::vector<DiskInfo>& disks() const = 0;
};

class NetworkSource {
 public:
  virtual ~NetworkSource() = default;
  virtual void refresh() = 0;
  virtual const std::vector<InterfaceCounters>& interfaces() const = 0;
};

class BatteryReader {
 public:
  virtual ~BatteryReader() = default;
  // Every battery in enumeration order, or the source's error text.
  virtual std::expected<std::vector<BatteryDeviceData>, std::string> read_batteries() = 0;
};

struct SystemRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  std::filesystem::path power_supply = "/sys/class/power_supply";
};

std::unique_ptr<SystemInfoSource> make_system_info_source(const SystemRoots& roots);
std::unique_ptr<DiskSource> make_disk_source(const SystemRoots& roots);
std::unique_ptr<NetworkSource> make_network_source(const SystemRoots& roots);
std::shared_ptr<BatteryReader> make_battery_reader(const SystemRoots& roots);

}  // namespace plivor::providers
