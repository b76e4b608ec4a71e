/*
 * Builds shared events with their notification line and keeps the newest one per key. Readers get
 * a shared pointer from find or full copies from snapshot, all under one mutex.
 */
#include "core/providers/latest_events.hpp"

#include "core/providers/forwarding.hpp"

namespace plivor::providers {

SharedEvent publish_event(ProviderEvent event) {
  auto out = std::make_shared<PublishedEvent>();
  static_cast<ProviderEvent&>(*out) = std::move(event);
  // Built from *out, since event has been moved from by now.
  out->notification = provider_data_line(*out);
  return out;
}

void LatestEvents::store(const SamplerKey& key, SharedEvent event) {
  std::lock_guard lock(mutex_);
  events_.insert_or_assign(key, std::move(event));
}

SharedEvent LatestEvents::find(const SamplerKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end()) return nullptr;
  return it->second;
}

std::vector<ProviderEvent> LatestEvents::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<ProviderEvent> out;
  out.reserve(events_.size());
  for (const auto& [key, event] : events_) out.push_back(*event);
  return out;
}

}  // namespace plivor::providers
