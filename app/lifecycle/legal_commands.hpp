// `legal_status`, `legal_accept` and `legal_decline` in the host's command table, over the
// bodies in core/legal. Synchronous; the language is the configuration's at each call.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/host/dispatcher.hpp"
#include "core/config/config_store.hpp"
#include "core/legal/commands.hpp"

namespace plivor::app::lifecycle {

struct LegalCommandDeps {
  std::filesystem::path data_dir;
  std::shared_ptr<config::ConfigWatcher> config;  // none: English
  legal::EmitEvent emit;                          // to every window
  std::function<void()> spawn_quit_task;
};

// False when a name was taken already.
bool add_legal_commands(host::CommandDispatcher& dispatcher, LegalCommandDeps deps);

}  // namespace plivor::app::lifecycle
