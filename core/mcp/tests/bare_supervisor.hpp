#pragma once
// A supervisor with nothing started: the tables the tool tests fill by hand, its events, and the
// clock its waits read.

#include <filesystem>
#include <memory>

#include "core/plugins/supervisor/supervisor.hpp"

namespace plivor::mcp::testing {

inline std::shared_ptr<plugins::PluginSupervisor> bare_supervisor(const std::filesystem::path& data_dir,
                                                                  runtime::Clock* clock = &runtime::system_clock()) {
  auto supervisor = std::make_shared<plugins::PluginSupervisor>();
  supervisor->data_dir = data_dir;
  supervisor->statuses = std::make_shared<plugins::StatusTable>();
  supervisor->events = plugins::PluginEventPublisher::create();
  supervisor->services.clock = clock;
  return supervisor;
}

}  // namespace plivor::mcp::testing
