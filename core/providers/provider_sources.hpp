// The sampling sources the hub shares with every sampler, each behind its own mutex, and the
// blocking reads that take one sample from them. The reads block (the CPU read sleeps up to
// 200 ms holding its lock) and run on the blocking pool; the try_ forms never wait and run
// on the hub's loop.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/providers/audio_endpoint.hpp"
#include "core/providers/media_worker.hpp"
#include "core/providers/network.hpp"
#include "core/providers/payloads.hpp"
#include "core/providers/system_source.hpp"

namespace plivor::providers {

// One system information source for CPU and memory; cpu and memory samplers of every interval
// share it and its lock.
struct CpuMemorySource {
  explicit CpuMemorySource(std::unique_ptr<SystemInfoSource> s) : source(std::move(s)) {}
  std::mutex mutex;
  std::unique_ptr<SystemInfoSource> source;
  std::optional<std::chrono::steady_clock::time_point> last_cpu_refresh;  // none until the first CPU sample
};

template <class Source>
struct Guarded {
  explicit Guarded(std::unique_ptr<Source> s) : source(std::move(s)) {}
  std::mutex mutex;
  std::unique_ptr<Source> source;
};

// Copies share the sources. Neither worker thread starts before its first request; an empty
// worker member answers "unavailable".
struct ProviderSources {
  std::shared_ptr<BatteryReader> battery;
  std::shared_ptr<CpuMemorySource> cpu_memory;
  std::shared_ptr<Guarded<DiskSource>> disks;
  std::shared_ptr<Guarded<NetworkSource>> network;
  std::shared_ptr<MediaWorker> media;
  std::shared_ptr<AudioEndpointCell> audio;
};

ProviderSources make_provider_sources(const SystemRoots& roots = {});

// The blocking reads.
CpuData sample_cpu(CpuMemorySource& source);
MemoryData sample_memory(CpuMemorySource& source);
std::vector<DiskMountData> sample_disks(Guarded<DiskSource>& source);
NetworkTotals sample_network(Guarded<NetworkSource>& source);

// The same reads for the hub's loop, taken only when they cannot wait: the source reads kernel
// files, its lock is free, and for CPU an earlier refresh is at least 200 ms old. Nothing
// otherwise, and the caller goes to the pool.
std::optional<CpuData> try_sample_cpu(CpuMemorySource& source);
std::optional<MemoryData> try_sample_memory(CpuMemorySource& source);

}  // namespace plivor::providers
