#pragma once
// A supervisor with nothing started, for the tests of its callers: the tables a test fills by
// hand, its events, its session registry, and the clock its waits read. Nothing runs, so no
// shutdown is needed.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/plugins/supervisor/supervisor_state.hpp"

namespace plivor::plugins::testing {

inline std::shared_ptr<PluginSupervisor> bare_supervisor(const std::filesystem::path& data_dir,
                                                         runtime::Clock* clock = &runtime::system_clock()) {
  auto state = std::make_shared<detail::SupervisorState>();
  state->data_dir = data_dir;
  state->statuses = std::make_shared<StatusTable>();
  state->events = PluginEventPublisher::create();
  state->sessions = std::make_shared<LivePluginRegistry>();
  state->services.clock = clock;
  return std::make_shared<PluginSupervisor>(std::move(state));
}

// Registers `id` as a running plugin's lifecycle task would, with `control` as its action queue.
inline void place_registered(const PluginSupervisor& supervisor, const std::string& id, std::filesystem::path folder,
                             LoadedPlugin loaded, ControlSender control = {}) {
  auto& state = detail::state_of(supervisor);
  std::lock_guard lock(state.registry_mutex);
  state.registry.insert_or_assign(id, RegisteredPlugin{std::move(folder), std::move(loaded), std::move(control), {}});
}

inline void place_deactivated(const PluginSupervisor& supervisor, const std::string& id, std::filesystem::path folder,
                              LoadedPlugin loaded) {
  auto& state = detail::state_of(supervisor);
  std::lock_guard lock(state.deactivated_mutex);
  state.deactivated.insert_or_assign(id, DeactivatedPlugin{std::move(folder), std::move(loaded)});
}

// The last status of `id` as the status tracker would keep it.
inline void place_status(const PluginSupervisor& supervisor, const std::string& id, PluginStatus status,
                         std::optional<std::string> error = std::nullopt) {
  auto& table = *detail::state_of(supervisor).statuses;
  std::lock_guard lock(table.mutex);
  table.records.insert_or_assign(id, StatusRecord{status, std::move(error)});
}

inline const std::shared_ptr<LivePluginRegistry>& sessions_of(const PluginSupervisor& supervisor) {
  return detail::state_of(supervisor).sessions;
}

// The action queue a registered plugin's entry holds.
inline ControlSender control_of(const PluginSupervisor& supervisor, const std::string& id) {
  auto& state = detail::state_of(supervisor);
  std::lock_guard lock(state.registry_mutex);
  return state.registry.at(id).control;
}

}  // namespace plivor::plugins::testing
