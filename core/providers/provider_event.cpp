#include "core/providers/provider_event.hpp"

namespace plivor::providers {

nlohmann::ordered_json to_json(const ProviderEvent& event) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["key"] = event.key;
  out["kind"] = provider_kind_name(event.kind);
  out["data"] = event.data;
  out["tsMs"] = event.ts_ms;
  return out;
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace plivor::providers
