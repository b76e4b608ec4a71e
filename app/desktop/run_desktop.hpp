// Starts the desktop: configures the host with the application context and runs the window loop on the calling (main) thread until the host quits or a stop signal.
#pragma once

#include "app/commands/app_state.hpp"
#include "app/context/app_context.hpp"
#include "app/host/desktop_host.hpp"
#include "app/host/dispatcher.hpp"
#include "app/host/state_registry.hpp"
#include "core/config/config_store.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace plivor::app::desktop {

struct DesktopSetup {
  const context::AppContext* context = nullptr;  // built by the process entry; required
  std::filesystem::path home;  // the folder that holds ".plivor"
  bool software_rendering = false;
  // The process's memory-probe mode, read once by the entry; registered for the windows.
  commands::MemoryProbeMode memory_probe = commands::MemoryProbeMode::off;
  // Bodies registered by name; the command table routes every call, and a row without a body
  // answers that it is not built yet.
  const host::CommandDispatcher* dispatcher = nullptr;
  // Where the shared state objects are registered, before the first window; none: a registry
  // of the desktop's own.
  host::StateRegistry* state = nullptr;
  std::shared_ptr<config::ConfigWatcher> config;  // none: the platform layer follows no changes
  // Where bodies registered by name block when their row is asynchronous; none: in the task.
  std::function<void(std::function<void()>)> command_executor;
  // Main thread: once the bar window exists, before the loop runs; and once it stopped.
  std::function<void(host::DesktopHost&, const context::AppContext&)> on_running;
  std::function<void()> on_stopped;
};

// The process's exit code: 0 after an orderly stop, 1 without a display or a monitor.
int run_desktop(const DesktopSetup& setup);

}  // namespace plivor::app::desktop
