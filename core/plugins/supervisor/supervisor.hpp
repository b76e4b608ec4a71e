// The plugin supervisor: the one owner of every plugin. It keeps the registry of running plugins
// (one lifecycle task each), the deactivated table, the status table and the plugin event
// broadcast, and runs three background tasks: the status tracker, the plugins-folder watcher and
// the activation reconciler. Every operation that stops and starts one plugin holds that
// plugin's lifecycle guard; once shutdown has begun they are refused. Its state is its own
// (supervisor_state.hpp); callers use the interface below.
//
// Threads: every member may be called from any thread of the task runtime; none holds a table
// lock across a wait.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/config/config_store.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/rpc/host_methods.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/runtime/plugin_events.hpp"
#include "core/plugins/runtime/python_runtime.hpp"
#include "core/plugins/runtime/run_loop.hpp"
#include "core/plugins/supervisor/plugin_actions.hpp"
#include "core/plugins/supervisor/plugin_snapshot.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/plugins/supervisor/replace.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"

namespace plivor::plugins {

inline constexpr std::string_view supervisor_target = "plivor_core::plugins::supervisor";
inline constexpr std::string_view watcher_target = "plivor_core::plugins::watcher";
inline constexpr std::string_view activation_target = "plivor_core::plugins::activation";

inline constexpr auto stop_deadline = std::chrono::seconds(10);

// A plugin folder read and validated (the manifest carries the icon and the diagnostics).
using LoadedPlugin = PluginManifest;

// The services a lifecycle task reaches besides the options; each may be absent (no windows, no
// providers, tests). `events` is the broadcast to publish on, made by the start when absent; a
// caller that must see the start-up scan's events brings its own and subscribes first. `clock`
// and `launch` let tests drive time and stand in for the process.
struct SupervisorServices {
  PluginEventPublisher events;
  std::shared_ptr<ProviderHub> providers;
  std::shared_ptr<DesktopServices> desktop;
  LocaleLoader load_locale;
  runtime::Clock* clock = &runtime::system_clock();
  LaunchFunction launch;
  // Where each plugin's run (its session and stdio) goes: a one-thread loop keeps a round trip
  // within one thread. The supervisor's own executor when unset.
  std::optional<boost::asio::any_io_executor> session_executor;
};

// The handles of the three background tasks, in order: status tracker, folder watcher task,
// activation reconciler. Emptied by the shutdown.
struct SupervisorTaskList {
  std::mutex mutex;
  std::vector<runtime::TaskHandle<void>> handles;
};
using SupervisorTasks = std::shared_ptr<SupervisorTaskList>;

class PluginSupervisor;

namespace detail {
struct SupervisorState;
// The state behind a supervisor, for this folder's own files and tests.
SupervisorState& state_of(const PluginSupervisor& supervisor);
}  // namespace detail

struct StartedSupervisor {
  std::shared_ptr<PluginSupervisor> supervisor;
  SupervisorTasks tasks;
};

class PluginSupervisor {
 public:
  // Creates the supervisor, scans `plugins/` and starts every plugin found (sorted by folder
  // name), then spawns the background tasks. Never fails: what cannot be set up is logged and
  // left out. Contains no wait.
  static StartedSupervisor start(boost::asio::any_io_executor executor, std::filesystem::path data_dir,
                                 SupervisorOptions options, SupervisorServices services,
                                 std::shared_ptr<config::ConfigWatcher> config);

  // Stops every plugin (concurrently, 10 s each before its task is aborted) and the background
  // tasks. A second call finds nothing left to do.
  boost::asio::awaitable<void> shutdown(SupervisorTasks tasks) const;

  // Every registered plugin's loaded folder, in the order of registration (the start-up scan's
  // order, then later arrivals), so every window lays out unlisted tiles alike on every start.
  std::vector<LoadedPlugin> registry_snapshot() const;
  // Every plugin known (registered, deactivated, or known only by its last status), joined with
  // its status and sorted by id. Takes the three table locks briefly, one after another.
  std::vector<PluginSnapshot> known_plugins() const;
  // Each plugin's last status as the windows were sent it, sorted by id: read after a window
  // missed an event, it is never behind that event.
  std::vector<plugin_event::Status> published_statuses() const;
  // A copy of the running session's entry, if the plugin's session runs.
  std::optional<LivePlugin> lookup_session(std::string_view plugin_id) const;
  // The folder of the registered or deactivated plugin, else `plugins/<id>` when it is a folder.
  std::optional<std::filesystem::path> installed_folder(std::string_view plugin_id) const;
  // Whether the plugins folder is watched, so a change in it restarts the plugin by itself.
  bool hot_reload() const;

  // A tile action handed to the plugin's lifecycle task, acknowledged within 3 s.
  boost::asio::awaitable<std::expected<void, PluginActionError>> send_action(std::string plugin_id,
                                                                             std::string tile_id, std::string action,
                                                                             std::optional<nlohmann::json> value) const;
  // Stops the running instance (if any) and starts the plugin again from its folder; how the
  // new start ends is told by the plugin's status events. `before_start` runs once the old
  // instance has ended, right before the start: a watch opened there sees none of the old
  // instance's events (its last failure, say).
  boost::asio::awaitable<std::expected<void, PluginActionError>> restart(
      std::string plugin_id, std::function<void()> before_start = {}) const;
  // Removes the plugin for good (remove.hpp), under its lifecycle guard.
  boost::asio::awaitable<std::expected<RemovalReport, RemoveError>> remove(std::string plugin_id) const;
  // Swaps the plugin's code folder for a staged one (replace.hpp).
  boost::asio::awaitable<std::expected<ReplaceOutcome, ReplaceError>> replace_folder(
      std::string plugin_id, std::filesystem::path staged, std::filesystem::path backup,
      FolderRename rename = rename_folder, AfterSwap after = AfterSwap::start) const;

  const PluginEventPublisher& events() const;
  runtime::Clock& clock() const;
  const boost::asio::any_io_executor& executor() const;
  const std::shared_ptr<ManagedPythonRuntime>& python() const;
  const std::filesystem::path& data_dir() const;

  explicit PluginSupervisor(std::shared_ptr<detail::SupervisorState> state) : state_(std::move(state)) {}
  PluginSupervisor(const PluginSupervisor&) = delete;
  PluginSupervisor& operator=(const PluginSupervisor&) = delete;

 private:
  friend detail::SupervisorState& detail::state_of(const PluginSupervisor& supervisor);

  std::shared_ptr<detail::SupervisorState> state_;
};

// Folders of `plugins_dir` whose plivor.json is a regular file (links followed), sorted by name:
// the plugins the supervisor starts.
std::vector<std::filesystem::path> scan_plugin_folders(const std::filesystem::path& plugins_dir);

// The start-up block: the configuration owner first (its failure is the result), then the
// supervisor on it. `stop` is the runtime's token: the configuration stops following edits on it.
struct StartedPlugins {
  std::shared_ptr<config::ConfigWatcher> config;
  std::shared_ptr<PluginSupervisor> supervisor;
  SupervisorTasks tasks;
};
std::expected<StartedPlugins, config::ConfigError> start_config_and_supervisor(boost::asio::any_io_executor executor,
                                                                              runtime::CancellationToken stop,
                                                                              const std::filesystem::path& data_dir,
                                                                              SupervisorOptions options,
                                                                              SupervisorServices services);

}  // namespace plivor::plugins
