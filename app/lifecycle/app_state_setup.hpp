// The application state as setup builds it, before any window: the data folder, the
// configuration owner, the managed Python runtime and the plugin registry, read afresh by every
// `get_plugins`.
#pragma once

#include <filesystem>
#include <memory>

#include "app/commands/app_state.hpp"
#include "core/plugins/supervisor/supervisor.hpp"

namespace plivor::app::lifecycle {

std::shared_ptr<commands::AppState> make_app_state(const std::filesystem::path& data_dir,
                                                   std::shared_ptr<config::ConfigWatcher> config,
                                                   const plugins::StartedSupervisor& plugins);

// Every registered plugin's entry, copied under the registry's lock, with its status and error
// where the plugin's status is known; in the registry's order.
nlohmann::ordered_json plugin_registry_answer(plugins::PluginSupervisor& supervisor);

}  // namespace plivor::app::lifecycle
