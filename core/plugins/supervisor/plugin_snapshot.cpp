/*
 * Merges the registry, the deactivated table and the status records into one list sorted by id.
 * Each table is copied or read under its own mutex, one after another, so the result is not a
 * single instant across all three.
 */
#include "core/plugins/supervisor/plugin_snapshot.hpp"

#include <algorithm>
#include <set>

#include "core/plugins/supervisor/supervisor_state.hpp"

namespace plivor::plugins {

std::vector<PluginSnapshot> PluginSupervisor::known_plugins() const {
  auto& supervisor = *state_;
  std::vector<PluginSnapshot> registered;
  {
    std::lock_guard lock(supervisor.registry_mutex);
    for (const auto& [id, entry] : supervisor.registry) registered.push_back({id, entry.folder, entry.loaded, {}, {}});
  }
  std::vector<PluginSnapshot> deactivated;
  {
    std::lock_guard lock(supervisor.deactivated_mutex);
    for (const auto& [id, record] : supervisor.deactivated)
      deactivated.push_back({id, record.folder, record.loaded, {}, PluginStatus::deactivated});
  }
  // Held to the end, since `records` refers to the shared map.
  std::lock_guard lock(supervisor.statuses->mutex);
  const auto& records = supervisor.statuses->records;
  std::vector<PluginSnapshot> out;
  std::set<std::string> listed;
  for (auto& item : registered) {
    if (auto it = records.find(item.id); it != records.end()) {
      item.status = it->second.status;
      item.error = it->second.error;
    }
    listed.insert(item.id);
    out.push_back(std::move(item));
  }
  // A plugin that moved between the tables during the copying may be in both; the registered entry
  // wins, and the insert test keeps each id to one row.
  for (auto& item : deactivated)
    if (listed.insert(item.id).second) out.push_back(std::move(item));
  for (const auto& [id, record] : records)
    if (listed.insert(id).second) out.push_back({id, std::nullopt, std::nullopt, record.error, record.status});
  std::stable_sort(out.begin(), out.end(), [](const PluginSnapshot& a, const PluginSnapshot& b) { return a.id < b.id; });
  return out;
}

std::vector<plugin_event::Status> PluginSupervisor::published_statuses() const { return state_->events.status_snapshot(); }

}  // namespace plivor::plugins
