#include "app/lifecycle/app_state_setup.hpp"

#include <map>
#include <string>

#include "core/json/codec.hpp"

namespace plivor::app::lifecycle {

nlohmann::ordered_json plugin_registry_answer(plugins::PluginSupervisor& supervisor) {
  // Each entry carries its plugin's status as the windows were last sent it: a window that loads
  // after a plugin was given up hears no event of it, and would show its tile as if it ran. Read
  // where the events are sent from, it is never behind an event the window missed.
  std::map<std::string, plugins::plugin_event::Status> sent;
  for (auto& status : supervisor.published_statuses()) sent.insert_or_assign(status.plugin_id, std::move(status));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& loaded : supervisor.registry_snapshot()) {
    nlohmann::ordered_json entry = commands::plugin_registry_entry(loaded);
    if (const auto it = sent.find(loaded.id); it != sent.end()) {
      entry["status"] = json::enum_name(it->second.status);
      entry["error"] = it->second.error ? nlohmann::ordered_json(*it->second.error) : nlohmann::ordered_json();
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::shared_ptr<commands::AppState> make_app_state(const std::filesystem::path& data_dir,
                                                   std::shared_ptr<config::ConfigWatcher> config,
                                                   const plugins::StartedSupervisor& plugins) {
  auto state = std::make_shared<commands::AppState>();
  state->data_dir = data_dir;
  state->config = std::move(config);
  if (plugins.supervisor) {
    state->python = plugins.supervisor->python();
    state->supervisor = plugins.supervisor;
    // The state lives as long as the program, and so does the supervisor it reads.
    state->plugin_registry = [supervisor = plugins.supervisor] { return plugin_registry_answer(*supervisor); };
  }
  return state;
}

}  // namespace plivor::app::lifecycle
