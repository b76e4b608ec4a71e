#include "app/lifecycle/app_state_setup.hpp"

namespace plivor::app::lifecycle {

nlohmann::ordered_json plugin_registry_answer(plugins::PluginSupervisor& supervisor) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& loaded : supervisor.registry_snapshot()) out.push_back(commands::plugin_registry_entry(loaded));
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
