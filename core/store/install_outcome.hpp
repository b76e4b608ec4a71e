// What an install or update of a store plugin produced: the store's install fills it, the store
// tool answers it.
#pragma once

#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/plugins/runtime/plugin_events.hpp"

namespace plivor::store {

struct InstallOutcome {
  std::string id;
  std::string version;
  std::optional<std::string> replaced_version;
  plugins::PluginStatus status = plugins::PluginStatus::starting;
  std::optional<std::string> error;
  bool settled = false;  // a terminal status arrived within the wait
  std::optional<std::string> backup;  // the previous version's folder
};

}  // namespace plivor::store

namespace plivor::json {

template <>
struct RecordOf<store::InstallOutcome> {
  static const Record<store::InstallOutcome>& record();
};

}  // namespace plivor::json
