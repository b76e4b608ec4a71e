// The desktop session's windows: configures the host with the application context and runs the
// window loop on the calling (main) thread until the host quits or a stop signal.
#pragma once

#include "app/commands/app_state.hpp"
#include "app/context/app_context.hpp"
#include "app/desktop/window_events.hpp"
#include "app/host/desktop_host.hpp"
#include "app/host/dispatcher.hpp"
#include "app/host/state_registry.hpp"
#include "core/config/config_store.hpp"

#include "core/runtime/runtime.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plivor::app::lifecycle {

struct WindowsSetup {
  const context::AppContext* context = nullptr;  // built by the process entry; required
  std::filesystem::path home;  // the folder that holds ".plivor"
  bool software_rendering = false;
  // The process's memory-probe mode, read once by the entry; registered for the windows.
  diagnostics::Mode memory_probe = diagnostics::Mode::none;
  // Bodies registered by name; the command table routes every call, and a row without a body
  // answers that it is not built yet.
  const host::CommandDispatcher* dispatcher = nullptr;
  // Where the shared state objects are registered, before the first window; none: a registry
  // of the desktop's own.
  host::StateRegistry* state = nullptr;
  // The application state setup built; none: one with the data folder and the configuration.
  std::shared_ptr<commands::AppState> app_state;
  // The media embed server's origin, handed to the windows' provider identity hook; none
  // without the server.
  std::optional<std::string> embed_origin;
  // The web engine's extensions (the provider identity); none: no extension is loaded.
  std::optional<std::filesystem::path> web_extensions;
  // The Settings window's title; empty: "Settings – plivor".
  std::string settings_title;
  // What the window-event handler reaches besides the surface manager.
  std::function<void()> resample_bar_pointer;
  std::function<void()> watch_overlay_focus;
  std::shared_ptr<config::ConfigWatcher> config;  // none: the default configuration
  // Where bodies registered by name block when their row is asynchronous; none: in the task.
  std::function<void(std::function<void()>)> command_executor;
  // The runtime the async rows, the surfaces' tasks and the platform layer's tasks run on, each
  // as a group stopped before the windows go; required.
  runtime::Runtime* runtime = nullptr;
  // The surface manager's flyout replay with the tile's content; none: the request alone.
  std::function<platform::Result(const surfaces::FlyoutRequest&)> deliver_flyout;
  // Main thread: once the bar window exists (before the overlay), once every window exists
  // (before the loop runs), and the exit event, once the loop has stopped (the host still
  // exists; it tells whether a restart was asked for).
  std::function<void(host::DesktopHost&, const context::AppContext&)> on_running;
  std::function<void()> on_ready;
  std::function<void(host::DesktopHost&)> on_exit;
};

// The process's exit code: the one the loop was asked to end with (0 for a quit, a restart and
// SIGINT or SIGTERM), 1 without a display, a monitor, the bar or the overlay.
int run_windows(const WindowsSetup& setup);

}  // namespace plivor::app::lifecycle
