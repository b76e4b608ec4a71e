// One plugin as the supervisor knows it: registered, deactivated, or known only by its last
// status (PluginSupervisor::known_plugins).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/runtime/plugin_events.hpp"

namespace plivor::plugins {

struct PluginSnapshot {
  std::string id;
  std::optional<std::filesystem::path> folder;  // none for a plugin known only by its status
  std::optional<PluginManifest> manifest;       // likewise
  std::optional<std::string> error;
  PluginStatus status = PluginStatus::starting;
};

}  // namespace plivor::plugins
