// The application state the commands reach under the key `state`: the data folder, the media
// embed server with its root, the configuration owner and the plugin registry's snapshot. Registered
// before the first window exists; its members are set once and read from any thread.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/diagnostics/probe_mode.hpp"
#include "core/config/config_store.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/runtime/python_runtime.hpp"
#include "core/shortcuts/shortcut_service.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::plugins {
class PluginSupervisor;
}

namespace plivor::app::commands {

// How the web views render in this run, as the start decided it from the configuration read
// before logging.
struct RenderingReport {
  config::RenderingMode startup_mode = config::RenderingMode::automatic;
  bool software = false;  // WebKitGTK's hardware acceleration is off
};

struct AppState {
  std::filesystem::path data_dir;           // $HOME/.plivor
  // The media embed server's root URL ("http://127.0.0.1:<port>/<token>/embed") while the
  // server started; the handle keeps it serving until this state is released.
  std::optional<std::string> embed_root;
  std::shared_ptr<void> embed_server;
  std::shared_ptr<config::ConfigWatcher> config;  // none: the default configuration
  // The registered plugins {id, name, icon, tiles, settingsSchema} in the registry's order;
  // none until the plugin supervisor hands its registry over.
  std::function<nlohmann::ordered_json()> plugin_registry;
  std::shared_ptr<plugins::ManagedPythonRuntime> python;  // none: read from the tools folder
  std::shared_ptr<shortcuts::ShortcutService> shortcuts;  // set at start-up; none: the shortcut commands fail
  // The start-up rendering report; none where the start made none (plivor-dev).
  std::optional<RenderingReport> rendering;
  // Whether the MCP server answers in this run: decided at start-up, so a switch in the
  // configuration applies from the next start.
  std::atomic<bool> mcp_serving{false};
  // The version an update replaced when this run follows one; none otherwise.
  std::optional<std::string> updated_from;
  // True while one `install_update` runs: set by an atomic swap, cleared by a store.
  std::atomic<bool> update_running{false};
  // Every plugin the supervisor knows, for the settings plugin list; none: no plugins run.
  std::shared_ptr<plugins::PluginSupervisor> supervisor;
  // The store client, and the plugins that ship with the program (which the store never
  // installs over); the settings plugin list reads both.
  store::StoreClientHandle store;
  std::set<std::string> base_plugin_ids;
  // Starts a background task of a command (the provisioning retry) and does not wait for it;
  // none: such tasks are not started.
  std::function<void(boost::asio::awaitable<void>)> spawn;
  // Sends an event to every window (`theme-changed` after a theme file changed); none: not sent.
  std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit;
  // Sends an event to the one window with that label; the failure's text. None: not sent.
  std::function<std::expected<void, std::string>(std::string_view label, std::string_view event,
                                                 const nlohmann::ordered_json& payload)>
      emit_to;

  config::PlivorConfig current_config() const {
    return config ? config->current_config() : config::PlivorConfig::defaults();
  }
};

// One entry of the registry as the windows read it: iconDataUrl, name, pluginId, settingsSchema
// and tiles, in that (byte) order; an absent icon or schema is null.
nlohmann::ordered_json plugin_registry_entry(const plugins::PluginManifest& manifest);

// The embed server's root; empty when it did not start.
std::string embed_root_url(const AppState& state);

// The memory-probe mode, registered under the key `probe` whether or not a probe runs.
struct MemoryProbe {
  diagnostics::Mode mode = diagnostics::Mode::none;
};

}  // namespace plivor::app::commands
