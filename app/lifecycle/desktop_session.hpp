// One run of the desktop program: the task runtime, the services over it and the windows. The
// members are declared in the order they start, so they go in their stop order; stop() ends the
// tasks and the runtime first, while the windows' framework still exists.
//
// Threads: start(), run() and stop() on the main thread, in that order. The quit and the hooks
// reach the host from the command threads under host_mutex_.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "app/capture/capture_state.hpp"
#include "app/commands/app_state.hpp"
#include "app/commands/theme_watcher.hpp"
#include "app/context/app_context.hpp"
#include "app/diagnostics/probe_mode.hpp"
#include "app/host/desktop_host.hpp"
#include "app/host/dispatcher.hpp"
#include "app/host/state_registry.hpp"
#include "app/icons/website_icon_runs.hpp"
#include "app/lifecycle/paths.hpp"
#include "app/lifecycle/setup.hpp"
#include "app/lifecycle/single_instance.hpp"
#include "app/platform/autostart.hpp"
#include "app/surfaces/shell_port.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "app/plugin_desktop/plugin_desktop.hpp"
#include "app/tray/tray_setup.hpp"
#include "core/capture/capture_request.hpp"
#include "core/embed/embed_server.hpp"
#include "core/i18n/locale.hpp"
#include "core/runtime/runtime.hpp"
#include "core/shortcuts/shortcut_service.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::app::lifecycle {

// What a client of the capture channel reaches: a sender, the surfaces, the runtime and the
// session's quit (the tray's, any thread).
struct CaptureClient {
  capture::CaptureSender sender;
  std::shared_ptr<surfaces::SurfaceManager> surfaces;
  runtime::Runtime* runtime = nullptr;
  std::function<void()> quit;
};

struct SessionEntry {
  PlivorPaths paths;
  std::optional<std::filesystem::path> uv;
  std::optional<std::filesystem::path> resources;
  const context::AppContext* context = nullptr;  // built by the entry; outlives the session
  diagnostics::Mode probe = diagnostics::Mode::none;
  bool software_rendering = false;
  std::unique_ptr<InstanceLock> instance;  // none: the single instance was not claimed
  // A developer tool's own use of the capture channel, beside the MCP server's: called on the
  // main thread once the bar window exists; none in the program.
  std::function<void(CaptureClient)> capture_client = {};
  config::RenderingMode startup_rendering = config::RenderingMode::automatic;
  // The version an update replaced when this run follows one; none otherwise.
  std::optional<std::string> updated_from = std::nullopt;
};

class DesktopSession {
 public:
  explicit DesktopSession(SessionEntry entry);
  ~DesktopSession();  // stop()
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Setup, before any window: the plugin services, the command bodies and the services the
  // windows use. The error ends the start (logged as "setup failed").
  std::expected<void, std::string> start();
  // The windows and their loop until an exit; the process's exit code.
  int run();
  // The exit's clean-up, then the command threads and the runtime; the next start becomes the
  // first. Harmless when repeated.
  void stop();
  bool restart_requested() const { return restart_; }

 private:
  // Steps of setup and exit that do nothing yet; each hands out an empty service.
  void start_capture_port();
  // The self-update's services (shared state `update`) and the runtime status forwarder.
  void start_update_services();
  // The one configuration change listener, subscribed before the first window, and the watcher
  // of the active theme's file beside it.
  void start_config_listener();
  void save_settings_geometry_on_exit();
  // The media embed server, or none when it cannot start: the program goes on without remote players.
  std::shared_ptr<embed::EmbedServer> start_media_embed_server();

  // The tray's quit and restart: the clean-up and the host's exit, on a command thread.
  void spawn_quit_task(bool restart);
  // Run by the quit before it asks the loop to stop and again at the exit event; each step is
  // harmless when repeated.
  void exit_cleanup();
  std::expected<void, std::string> emit_autostart_changed(std::string_view payload);
  std::expected<void, std::string> emit_to_windows(std::string_view event, const nlohmann::ordered_json& payload);
  std::expected<void, std::string> emit_to_window(std::string_view label, std::string_view event,
                                                  const nlohmann::ordered_json& payload);

  // Main thread: once the bar window exists (before the overlay), once every window exists, and
  // at the exit event, once the loop has stopped.
  void windows_running(host::DesktopHost& host, const context::AppContext& context);
  void windows_ready();
  void windows_exit(host::DesktopHost& host);

  SessionEntry entry_;
  runtime::Runtime runtime_;
  std::optional<PluginServices> services_;
  // Command bodies written for the host that wait for the runtime run here, never on the main
  // loop or on a runtime thread they would wait for.
  boost::asio::thread_pool command_waits_;
  std::mutex autostart_mutex_;  // guards the two fields below
  std::vector<std::function<void(std::string_view)>> autostart_listeners_;  // the tray's
  host::DesktopHost* autostart_host_ = nullptr;                             // set while the loop runs
  std::shared_ptr<platform::autostart::Autostart> autostart_;
  host::StateRegistry state_;
  host::CommandDispatcher dispatcher_;
  // The host while its loop runs, for the command threads: a user holds the lock while it uses
  // the host, and the exit event clears it before the host goes.
  std::mutex host_mutex_;
  host::DesktopHost* host_ = nullptr;
  bool restart_ = false;
  store::StoreClientHandle store_;
  shortcuts::ShortcutServiceHandle shortcuts_;
  std::shared_ptr<icons::WebsiteIconRuns> website_icons_;
  std::shared_ptr<embed::EmbedServer> embed_server_;
  plugin_desktop::PluginDesktop plugin_desktop_;
  std::shared_ptr<commands::AppState> app_state_;
  // What the configuration change listener reaches; bound to the surfaces while the windows exist.
  std::shared_ptr<surfaces::SurfacesShellPort> shell_port_ = std::make_shared<surfaces::SurfacesShellPort>();
  capture::CaptureSender capture_tx_;
  std::optional<capture::CaptureReceiver> capture_rx_;  // until the port takes it
  std::shared_ptr<app::capture_port::CaptureState> capture_state_;
  std::string settings_title_;
  // Whether the config listener has handled every change saved so far; set with the listener.
  std::function<bool()> config_applied_;
  std::shared_ptr<commands::ThemeFileWatcher> theme_watcher_;  // none: the themes folder is not watched
  std::shared_ptr<tray::Tray> tray_;
  bool stopped_ = false;
};

}  // namespace plivor::app::lifecycle
