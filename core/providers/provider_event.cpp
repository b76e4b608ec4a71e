/*
 * Converts a sampler's emission to and from JSON through one record declaration, whose order of
 * calls sets the order of the keys written, and turns clock instants into its timestamps.
 */
#include "core/providers/provider_event.hpp"

namespace plivor::providers {

nlohmann::ordered_json to_json(const ProviderEvent& event) { return json::to_ordered(event); }

std::uint64_t unix_millis(std::chrono::system_clock::time_point at) {
  // The cast drops the fraction, so 1999.9 ms becomes 1999.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // A negative count would wrap to a huge number if cast to unsigned.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace plivor::providers

namespace plivor::json {

using providers::ProviderEvent;

// Built on the first call and shared afterwards; the static's initialization is thread-safe.
const Record<ProviderEvent>& RecordOf<ProviderEvent>::record() {
  // The payload keeps its declared key order, which the generic value model would sort.
  static const Record<ProviderEvent> r =
      Record<ProviderEvent>("ProviderEvent")
          .required("key", &ProviderEvent::key,
                    {.description = "Stable identity of the emitting sampler: `\"<kind>:<interval_ms>\"`."})
          .required("kind", &ProviderEvent::kind)
          .custom(
              "data",
              [](ProviderEvent& out, const Node& node) -> Status {
                // Any JSON value is taken as it is, without a check against kind.
                out.data = to_ordered(node.to_value());
                return {};
              },
              [](const ProviderEvent& in, nlohmann::ordered_json& out) { out["data"] = in.data; }, true,
              {.description = "The kind's payload: the JSON form of `CpuData`, `MemoryData`, `BatteryData`,\n"
                              "`MediaData` or `AudioData`, an array of `DiskMountData`, or `NetworkData`."})
          .required("tsMs", &ProviderEvent::ts_ms, {.description = "Unix timestamp in milliseconds at sampling time."})
          .describe("One emission from a sampler, fanned out to all hub subscribers.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
