// Provider kinds, sampler keys and their identity text "<kind>:<interval_ms>". The kind names,
// their order, their parser and the default intervals are the plugin protocol's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/json/record.hpp"
#include "core/plugins/rpc/host_methods.hpp"

namespace plivor::providers {

using plugins::parse_provider_kind;
using plugins::provider_kind_name;
using plugins::ProviderKind;

inline constexpr std::size_t provider_kind_count = 7;

std::uint64_t default_interval(ProviderKind kind);
// The requested interval, or the kind's default for 0.
std::uint64_t effective_interval(ProviderKind kind, std::uint64_t requested_ms);

// One sampler per key. Always built from an effective interval.
struct SamplerKey {
  std::uint64_t interval_ms;
  ProviderKind kind;
  bool operator==(const SamplerKey&) const = default;
};

struct SamplerKeyHash {
  std::size_t operator()(const SamplerKey& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.interval_ms * provider_kind_count + static_cast<std::size_t>(key.kind));
  }
};

// "cpu:2000", "disk:30000".
std::string sampler_identity(const SamplerKey& key);

}  // namespace plivor::providers

namespace plivor::json {

// The protocol names, for the records that carry a kind.
template <>
struct EnumNames<plugins::ProviderKind> {
  static constexpr auto values = [] {
    std::array<std::pair<plugins::ProviderKind, std::string_view>, plugins::provider_kind_texts.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {static_cast<plugins::ProviderKind>(i), plugins::provider_kind_texts[i]};
    return out;
  }();
  static constexpr std::string_view description = "Kind of system data a provider samples.";
};

}  // namespace plivor::json
