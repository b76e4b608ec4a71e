#include "core/providers/sample_provider.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/providers/battery.hpp"
#include "core/providers/worker_requests.hpp"

namespace plivor::providers {

namespace asio = boost::asio;
using nlohmann::ordered_json;

std::string SampleError::text() const {
  switch (kind) {
    case Kind::join: return "sampling task did not complete: " + detail;
    case Kind::json: return "failed to serialize provider payload: " + detail;
    case Kind::battery: return "failed to read battery information: " + detail;
    case Kind::media:
    case Kind::audio: break;
  }
  return detail;
}

namespace {

using Outcome = std::expected<ordered_json, SampleError>;

// The payload a read's result gives; a failure to build it is a json error.
template <class Build, class Value>
Outcome build_payload(Build& build, Value&& value) {
  try {
    return build(std::forward<Value>(value));
  } catch (const std::exception& e) {
    return std::unexpected(SampleError{SampleError::Kind::json, e.what()});
  }
}

// Runs `read` on the blocking pool with the other reads of `source` due now, and builds the
// payload from its result. A failure of the read is a join error; the task's own abort passes
// through.
template <class Read, class Build>
asio::awaitable<Outcome> blocking_sample(BlockingReads& reads, const void* source, std::optional<runtime::Clock::time_point> at,
                                         Read read, Build build) {
  std::optional<std::invoke_result_t<Read&>> value;
  try {
    if (at) value.emplace(co_await reads.run_at(source, *at, std::move(read)));
    else value.emplace(co_await reads.run(source, std::move(read)));
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted) throw;
    co_return std::unexpected(SampleError{SampleError::Kind::join, e.what()});
  } catch (const std::exception& e) {
    co_return std::unexpected(SampleError{SampleError::Kind::join, e.what()});
  }
  co_return build_payload(build, std::move(*value));
}

template <class T>
ordered_json as_payload(const T& data) {
  return to_json(data);
}

}  // namespace

asio::awaitable<Outcome> sample_provider(BlockingReads& reads, runtime::Clock& clock,
                                         const ProviderSources& sources, NetworkRateState& rates, ProviderKind kind,
                                         std::optional<runtime::Clock::time_point> at) {
  // Reads and builders are named before the co_await: g++ 12 destroys temporaries of a
  // co_await expression twice.
  switch (kind) {
    case ProviderKind::cpu: {
      // Taken here when it cannot wait: the tick then wakes this loop and no pool thread.
      if (!at)
        if (auto data = try_sample_cpu(*sources.cpu_memory)) co_return build_payload(as_payload<CpuData>, *data);
      auto read = [s = sources.cpu_memory] { return sample_cpu(*s); };
      co_return co_await blocking_sample(reads, sources.cpu_memory.get(), at, std::move(read), as_payload<CpuData>);
    }
    case ProviderKind::memory: {
      if (!at)
        if (auto data = try_sample_memory(*sources.cpu_memory)) co_return build_payload(as_payload<MemoryData>, *data);
      auto read = [s = sources.cpu_memory] { return sample_memory(*s); };
      co_return co_await blocking_sample(reads, sources.cpu_memory.get(), at, std::move(read), as_payload<MemoryData>);
    }
    case ProviderKind::disk: {
      auto read = [s = sources.disks] { return sample_disks(*s); };
      co_return co_await blocking_sample(reads, sources.disks.get(), at, std::move(read), as_payload<std::vector<DiskMountData>>);
    }
    case ProviderKind::network: {
      auto read = [s = sources.network] { return sample_network(*s); };
      auto build = [&rates, &clock](const NetworkTotals& totals) {
        return to_json(network_rates(rates, totals, clock.now()));
      };
      co_return co_await blocking_sample(reads, sources.network.get(), at, std::move(read), std::move(build));
    }
    case ProviderKind::battery: {
      // The battery reader takes no lock: two battery samplers may read at the same time.
      auto read = [r = sources.battery] { return r->read_batteries(); };
      auto build = [](std::expected<std::vector<BatteryDeviceData>, std::string> list) -> Outcome {
        if (!list) return std::unexpected(SampleError{SampleError::Kind::battery, list.error()});
        sort_batteries(*list);
        return to_json(BatteryData{std::move(*list)});
      };
      co_return co_await blocking_sample(reads, nullptr, at, std::move(read), std::move(build));
    }
    case ProviderKind::media: {
      if (!sources.media) co_return std::unexpected(SampleError{SampleError::Kind::media, std::string(media_unavailable_text)});
      auto data = co_await request_media_sample(*sources.media, clock, at);
      if (!data) co_return std::unexpected(SampleError{SampleError::Kind::media, data.error().text()});
      co_return to_json(*data);
    }
    case ProviderKind::audio: {
      if (!sources.audio) co_return std::unexpected(SampleError{SampleError::Kind::audio, std::string(audio_unavailable_text)});
      auto payload = audio_payload(sources.audio->get().latest());
      if (!payload) co_return std::unexpected(SampleError{SampleError::Kind::audio, payload.error().text()});
      co_return std::move(*payload);
    }
  }
  co_return std::unexpected(SampleError{SampleError::Kind::join, "unknown provider kind"});
}

bool waits_for_its_instant(ProviderKind kind, const ProviderSources& sources) {
  switch (kind) {
    case ProviderKind::audio: return false;
    // Kernel files are read on the loop that slept for the instant.
    case ProviderKind::cpu:
    case ProviderKind::memory: return !sources.cpu_memory->source->reads_kernel_files();
    default: return true;
  }
}

}  // namespace plivor::providers
