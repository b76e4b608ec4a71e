// Scripted stand-ins for the system sources, and waiting helpers, for the hub, sampler and
// forwarding tests. The fakes are called on the blocking pool while the test thread drives a
// manual clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/providers/provider_sources.hpp"

namespace plivor::providers::testing {

// Polls until `pred` holds, at most 10 s.
template <class P>
bool eventually(P pred) {
  for (int i = 0; i < 10000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// Lets a test hold a blocking read in progress.
class Gate {
 public:
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = true;
};

class FakeSystemInfo final : public SystemInfoSource {
 public:
  void reset_cpu() override { ++cpu_resets; }
  void refresh_cpu() override { ++cpu_refreshes; }
  float global_cpu_usage() const override { return 12.5f; }
  std::vector<CpuReading> cpus() const override { return {{10.0f, 2400}, {15.0f, 3100}}; }
  void refresh_memory() override {
    gate.pass();
    {
      std::lock_guard lock(mutex);
      memory_threads.push_back(std::this_thread::get_id());
    }
    ++memory_reads;
  }
  MemoryFigures memory() const override {
    std::lock_guard lock(mutex);
    return figures;
  }
  bool reads_kernel_files() const override { return kernel_files; }
  void set_available(std::uint64_t available) {
    std::lock_guard lock(mutex);
    figures.available = available;
  }

  mutable std::mutex mutex;
  MemoryFigures figures{1000, 250, 0, 0};
  std::vector<std::thread::id> memory_threads;  // where each memory read ran
  std::atomic<bool> kernel_files = false;       // what reads_kernel_files() says
  std::atomic<int> cpu_resets = 0, cpu_refreshes = 0, memory_reads = 0;
  Gate gate;
};

class FakeDisks final : public DiskSource {
 public:
  void refresh() override {
    ++entered;
    gate.pass();
    disks_ = {{"/", "ext4", 1000, static_cast<std::uint64_t>(entered.load())}};
  }
  const std::vector<DiskInfo>& disks() const override { return disks_; }
  std::atomic<int> entered = 0;
  Gate gate;

 private:
  std::vector<DiskInfo> disks_;
};

class FakeNetwork final : public NetworkSource {
 public:
  void refresh() override {
    std::lock_guard lock(mutex);
    snapshot_ = next;
    ++reads;
  }
  const std::vector<InterfaceCounters>& interfaces() const override { return snapshot_; }
  std::mutex mutex;
  std::vector<InterfaceCounters> next{{"eth0", 1000, 1000}, {"lo", 5, 5}};  // what the next refresh reads
  std::atomic<int> reads = 0;

 private:
  std::vector<InterfaceCounters> snapshot_;
};

// Plays a script of outcomes, one per read; the last repeats.
class FakeBatteries final : public BatteryReader {
 public:
  using Outcome = std::expected<std::vector<BatteryDeviceData>, std::string>;
  std::expected<std::vector<BatteryDeviceData>, std::string> read_batteries() override {
    std::lock_guard lock(mutex);
    const std::size_t at = std::min(reads, script.size() - 1);
    ++reads;
    return script[at];
  }
  std::size_t read_count() {
    std::lock_guard lock(mutex);
    return reads;
  }
  std::mutex mutex;
  std::vector<Outcome> script{Outcome{}};
  std::size_t reads = 0;
};

// The holders own the fakes; the pointers stay valid while `sources` (or a copy) lives.
struct FakeSources {
  ProviderSources sources;
  FakeSystemInfo* info;
  FakeDisks* disks;
  FakeNetwork* network;
  FakeBatteries* batteries;

  FakeSources() {
    auto i = std::make_unique<FakeSystemInfo>();
    auto d = std::make_unique<FakeDisks>();
    auto n = std::make_unique<FakeNetwork>();
    auto b = std::make_shared<FakeBatteries>();
    info = i.get();
    disks = d.get();
    network = n.get();
    batteries = b.get();
    sources.cpu_memory = std::make_shared<CpuMemorySource>(std::move(i));
    sources.disks = std::make_shared<Guarded<DiskSource>>(std::move(d));
    sources.network = std::make_shared<Guarded<NetworkSource>>(std::move(n));
    sources.battery = std::move(b);
  }
};

}  // namespace plivor::providers::testing
