// The application state the commands reach under the key `state`: the data folder, the embed
// server's address, the configuration owner and the plugin registry's snapshot. Registered
// before the first window exists; its members are set once and read from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/config/config_store.hpp"
#include "core/plugins/runtime/python_runtime.hpp"

namespace plivor::app::commands {

struct AppState {
  std::filesystem::path data_dir;           // $HOME/.plivor
  std::optional<std::string> embed_address;  // host:port of the media embed server, when it runs
  std::shared_ptr<config::ConfigWatcher> config;  // none: the default configuration
  // The registered plugins {id, name, icon, tiles, settingsSchema} in the registry's order;
  // none until the plugin supervisor hands its registry over.
  std::function<nlohmann::ordered_json()> plugin_registry;
  std::shared_ptr<plugins::ManagedPythonRuntime> python;  // none: read from the tools folder

  config::PlivorConfig current_config() const {
    return config ? config->current_config() : config::PlivorConfig::defaults();
  }
};

// "http://" + address + "/", the embed server's root; empty without an address.
std::string embed_root_url(const AppState& state);

// The memory-probe mode, registered under the key `probe` whether or not a probe runs.
enum class MemoryProbeMode { off, observe, no_events, no_state, no_dom, no_clocks };
struct MemoryProbe {
  MemoryProbeMode mode = MemoryProbeMode::off;
};
// The mode's name; empty for off.
std::string_view memory_probe_name(MemoryProbeMode mode);
std::optional<MemoryProbeMode> parse_memory_probe(std::string_view name);

}  // namespace plivor::app::commands
