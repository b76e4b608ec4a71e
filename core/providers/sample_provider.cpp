#include "core/providers/sample_provider.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/providers/battery.hpp"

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

// Runs `read` on the blocking pool and builds the payload from its result. A failure of the
// read is a join error; the task's own abort passes through.
template <class Read, class Build>
asio::awaitable<Outcome> blocking_sample(runtime::Runtime& runtime, Read read, Build build) {
  std::optional<std::invoke_result_t<Read&>> value;
  try {
    value.emplace(co_await runtime.run_blocking(std::move(read)));
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted) throw;
    co_return std::unexpected(SampleError{SampleError::Kind::join, e.what()});
  } catch (const std::exception& e) {
    co_return std::unexpected(SampleError{SampleError::Kind::join, e.what()});
  }
  try {
    co_return build(std::move(*value));
  } catch (const std::exception& e) {
    co_return std::unexpected(SampleError{SampleError::Kind::json, e.what()});
  }
}

template <class T>
ordered_json as_payload(const T& data) {
  return to_json(data);
}

}  // namespace

asio::awaitable<Outcome> sample_provider(runtime::Runtime& runtime, runtime::Clock& clock,
                                         const ProviderSources& sources, NetworkRateState& rates, ProviderKind kind) {
  switch (kind) {
    case ProviderKind::cpu:
      co_return co_await blocking_sample(runtime, [s = sources.cpu_memory] { return sample_cpu(*s); }, as_payload<CpuData>);
    case ProviderKind::memory:
      co_return co_await blocking_sample(runtime, [s = sources.cpu_memory] { return sample_memory(*s); },
                                         as_payload<MemoryData>);
    case ProviderKind::disk:
      co_return co_await blocking_sample(runtime, [s = sources.disks] { return sample_disks(*s); },
                                         as_payload<std::vector<DiskMountData>>);
    case ProviderKind::network:
      co_return co_await blocking_sample(runtime, [s = sources.network] { return sample_network(*s); },
                                         [&](const NetworkTotals& totals) {
                                           return to_json(network_rates(rates, totals, clock.now()));
                                         });
    case ProviderKind::battery:
      co_return co_await blocking_sample(runtime, [r = sources.battery] { return r->read_batteries(); },
                                           [](std::expected<std::vector<BatteryDeviceData>, std::string> list) -> Outcome {
                                             if (!list) return std::unexpected(SampleError{SampleError::Kind::battery, list.error()});
                                             sort_batteries(*list);
                                             return to_json(BatteryData{std::move(*list)});
                                           });
    case ProviderKind::media:
      co_return std::unexpected(SampleError{SampleError::Kind::media, std::string(media_unavailable_text)});
    case ProviderKind::audio:
      co_return std::unexpected(SampleError{SampleError::Kind::audio, std::string(audio_unavailable_text)});
  }
  co_return std::unexpected(SampleError{SampleError::Kind::join, "unknown provider kind"});
}

}  // namespace plivor::providers
