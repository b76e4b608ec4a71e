// One emission of a sampler. Created once and never changed; the hub passes one shared
// instance through its channel and every forwarding task copies what it delivers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"
#include "core/providers/provider_kind.hpp"

namespace plivor::providers {

struct ProviderEvent {
  std::string key;  // the sampler identity
  ProviderKind kind;
  nlohmann::ordered_json data;  // the kind's payload, keys in declared order
  std::uint64_t ts_ms = 0;      // Unix milliseconds when the sample finished
};

// {"key", "kind", "data", "tsMs"} in this order (the record's declaration): the form whole
// events leave the hub in.
nlohmann::ordered_json to_json(const ProviderEvent& event);

// Whole milliseconds since 1970, truncated; 0 for a clock set before 1970.
std::uint64_t unix_millis(std::chrono::system_clock::time_point at);

}  // namespace plivor::providers

namespace plivor::json {

template <>
struct RecordOf<providers::ProviderEvent> {
  static const Record<providers::ProviderEvent>& record();
};

}  // namespace plivor::json
