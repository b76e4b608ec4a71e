#include "core/providers/latest_events.hpp"

namespace plivor::providers {

void LatestEvents::store(const SamplerKey& key, const ProviderEvent& event) {
  std::lock_guard lock(mutex_);
  events_.insert_or_assign(key, event);
}

std::optional<ProviderEvent> LatestEvents::find(const SamplerKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end()) return std::nullopt;
  return it->second;
}

std::vector<ProviderEvent> LatestEvents::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<ProviderEvent> out;
  out.reserve(events_.size());
  for (const auto& [key, event] : events_) out.push_back(event);
  return out;
}

}  // namespace plivor::providers
