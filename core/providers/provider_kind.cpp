/*
 * Resolves sampling intervals and builds the text identity of a sampler key.
 */
#include "core/providers/provider_kind.hpp"

namespace plivor::providers {

std::uint64_t default_interval(ProviderKind kind) {
  // The enumerator's value is the index, so the table must keep the enum's order.
  return plugins::default_interval_ms[static_cast<std::size_t>(kind)];
}

std::uint64_t effective_interval(ProviderKind kind, std::uint64_t requested_ms) {
  return requested_ms == 0 ? default_interval(kind) : requested_ms;
}

std::string sampler_identity(const SamplerKey& key) {
  std::string out(provider_kind_name(key.kind));
  out += ':';
  out += std::to_string(key.interval_ms);
  return out;
}

}  // namespace plivor::providers
