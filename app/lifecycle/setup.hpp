// The first half of setup: built-in resources and seeding, leftovers, the supervisor's options,
// the start-up block (configuration owner, then the plugin supervisor) and the store endpoint.
// Runs once, on the main thread, before any window exists.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/lifecycle/startup.hpp"
#include "core/config/config_store.hpp"
#include "core/plugin_ui/desktop_services.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/providers/hub.hpp"
#include "core/runtime/runtime.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::app::lifecycle {

inline constexpr std::string_view setup_target = "plivor";

struct SetupInputs {
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> uv;            // from process entry
  std::optional<std::filesystem::path> resource_dir;  // the executable's folder
};

struct PluginServices {
  std::set<std::string> builtin_plugin_ids;
  std::shared_ptr<config::ConfigWatcher> config;
  std::shared_ptr<providers::ProviderHub> providers;
  plugins::StartedSupervisor plugins;
  // The receiving end of the desktop request queue, whose sending end every plugin host holds.
  std::shared_ptr<plugin_ui::DesktopRequestQueue> desktop_requests;
  StoreEndpoint store_endpoint;
  store::StoreClientHandle store;
};

// An error ends start-up; the optional steps only log their failure.
std::expected<PluginServices, std::string> setup_plugin_services(const SetupInputs& inputs, runtime::Runtime& runtime);

}  // namespace plivor::app::lifecycle
