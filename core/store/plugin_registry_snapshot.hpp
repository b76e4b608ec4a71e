// One list of every plugin the supervisor knows (registered, deactivated, or known only by its
// last status), joined with the status table and sorted by id. Any thread; it takes the three
// table locks briefly, one after another, and does no I/O.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/plugins/supervisor/supervisor.hpp"

namespace plivor::store {

struct PluginSnapshot {
  std::string id;
  std::optional<std::filesystem::path> folder;      // none for a plugin known only by its status
  std::optional<plugins::PluginManifest> manifest;  // likewise
  std::optional<std::string> error;
  plugins::PluginStatus status = plugins::PluginStatus::starting;
};

std::vector<PluginSnapshot> snapshot_plugin_registry(plugins::PluginSupervisor& supervisor);

}  // namespace plivor::store
