// Plugin settings backed by the configuration watcher: `plugins.<id>` read from a copy of the
// configuration, replaced whole through the watcher's one write path.
#pragma once

#include <memory>

#include "core/config/config_store.hpp"
#include "core/plugins/rpc/host_methods.hpp"

namespace plivor::plugins {

class ConfigSettingsStore : public PluginSettingsStore {
 public:
  explicit ConfigSettingsStore(std::shared_ptr<config::ConfigWatcher> watcher) : watcher_(std::move(watcher)) {}
  nlohmann::json plugin_settings(std::string_view plugin_id) override;
  std::expected<void, std::string> set_plugin_settings(std::string_view plugin_id, nlohmann::json value) override;

 private:
  std::shared_ptr<config::ConfigWatcher> watcher_;
};

}  // namespace plivor::plugins
