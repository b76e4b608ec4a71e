// The hub's shared state that samplers write: the latest event of every key ever sampled, and
// the one broadcast channel that carries every sampler's events.
//
// Threads: any thread; the table's mutex is held only for one lookup or copy.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/providers/provider_event.hpp"
#include "core/runtime/broadcast_channel.hpp"

namespace plivor::providers {

// The log target of the hub, its samplers and its subscriptions.
inline constexpr std::string_view hub_log_target = "plivor_core::providers::hub";

// An event as a sampler publishes it: made once and never changed, shared by the latest-event
// table and every receiver, with its provider.data line written once for all of them.
struct PublishedEvent : ProviderEvent {
  std::string notification;
};
using SharedEvent = std::shared_ptr<const PublishedEvent>;

// Built from a finished event; the line is the one every subscribed plugin is sent.
SharedEvent publish_event(ProviderEvent event);

inline constexpr std::size_t event_channel_capacity = 64;
using EventChannel = runtime::BroadcastChannel<SharedEvent>;

class LatestEvents {
 public:
  // Replaces the key's entry; entries are never removed.
  void store(const SamplerKey& key, SharedEvent event);
  SharedEvent find(const SamplerKey& key) const;
  // One copy per key, in no particular order.
  std::vector<ProviderEvent> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<SamplerKey, SharedEvent, SamplerKeyHash> events_;
};

}  // namespace plivor::providers
