// The hub's shared state that samplers write: the latest event of every key ever sampled, and
// the one broadcast channel that carries every sampler's events.
//
// Threads: any thread; the table's mutex is held only for one lookup or copy.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/providers/provider_event.hpp"
#include "core/runtime/broadcast_channel.hpp"

namespace plivor::providers {

// The log target of the hub, its samplers and its subscriptions.
inline constexpr std::string_view hub_log_target = "plivor_core::providers::hub";

inline constexpr std::size_t event_channel_capacity = 64;
using EventChannel = runtime::BroadcastChannel<std::shared_ptr<const ProviderEvent>>;

class LatestEvents {
 public:
  // Replaces the key's entry; entries are never removed.
  void store(const SamplerKey& key, const ProviderEvent& event);
  std::optional<ProviderEvent> find(const SamplerKey& key) const;
  // One copy per key, in no particular order.
  std::vector<ProviderEvent> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<SamplerKey, ProviderEvent, SamplerKeyHash> events_;
};

}  // namespace plivor::providers
