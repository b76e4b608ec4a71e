// The plugin supervisor: the one owner of every plugin. It keeps the registry of running plugins
// (one lifecycle task each), the deactivated table, the status table and the plugin event
// broadcast, and runs three background tasks: the status tracker, the plugins-folder watcher and
// the activation reconciler. Every operation that stops and starts one plugin holds that
// plugin's lifecycle guard; once shutdown has begun they are refused.
//
// Threads: every member may be used from any thread of the task runtime. The tables are plain
// mutexes held for one lookup, copy, insertion or removal, never across a wait; only the shutdown
// gate and the per-plugin lifecycle locks are held across waits. Lock order: shutdown gate,
// lifecycle lock table, the plugin's lifecycle lock, then at most one table (configuration copy
// before the registry, registry before the malformed-input registry).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/config/config_store.hpp"
#include "core/files/file_notifier.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/rpc/host_methods.hpp"
#include "core/plugins/rpc/malformed_input.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/runtime/control_channel.hpp"
#include "core/plugins/runtime/plugin_events.hpp"
#include "core/plugins/runtime/python_runtime.hpp"
#include "core/plugins/runtime/run_loop.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"

namespace plivor::plugins {

inline constexpr std::string_view supervisor_target = "plivor_core::plugins::supervisor";
inline constexpr std::string_view watcher_target = "plivor_core::plugins::watcher";
inline constexpr std::string_view activation_target = "plivor_core::plugins::activation";
inline constexpr std::string_view status_target = "plivor_core::plugins::status";
inline constexpr std::string_view await_status_target = "plivor_core::plugins::await_status";
inline constexpr std::string_view host_target = "plivor_core::plugins::host";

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
};

struct RegisteredPlugin {
  std::filesystem::path folder;
  LoadedPlugin loaded;
  ControlSender control;
  runtime::TaskHandle<void> task;
};

struct DeactivatedPlugin {
  std::filesystem::path folder;
  LoadedPlugin loaded;
};

struct StatusRecord {
  PluginStatus status = PluginStatus::starting;
  std::optional<std::string> error;
};

struct StatusTable {
  mutable std::mutex mutex;
  std::unordered_map<std::string, StatusRecord> records;
};

// The handles of the three background tasks, in order: status tracker, folder watcher task,
// activation reconciler. Emptied by the shutdown.
struct SupervisorTaskList {
  std::mutex mutex;
  std::vector<runtime::TaskHandle<void>> handles;
};
using SupervisorTasks = std::shared_ptr<SupervisorTaskList>;

// Held for one lifecycle operation on one plugin id: the plugin's lock, then the gate's read
// side, released in that order.
struct LifecycleGuard {
  runtime::AsyncRwLock::ReadGuard gate;
  std::shared_ptr<runtime::AsyncMutex> lock;
  runtime::AsyncMutex::Guard held;
};

struct PluginSupervisor;

struct StartedSupervisor {
  std::shared_ptr<PluginSupervisor> supervisor;
  SupervisorTasks tasks;
};

struct PluginSupervisor {
  // Creates the supervisor, scans `plugins/` and starts every plugin found (sorted by folder
  // name), then spawns the background tasks. Never fails: what cannot be set up is logged and
  // left out. Contains no wait.
  static StartedSupervisor start(boost::asio::any_io_executor executor, std::filesystem::path data_dir,
                                 SupervisorOptions options, SupervisorServices services,
                                 std::shared_ptr<config::ConfigWatcher> config);

  // Stops every plugin (concurrently, 10 s each before its task is aborted) and the background
  // tasks. A second call finds nothing left to do.
  boost::asio::awaitable<void> shutdown(SupervisorTasks tasks);

  PluginSupervisor() = default;
  PluginSupervisor(const PluginSupervisor&) = delete;
  PluginSupervisor& operator=(const PluginSupervisor&) = delete;

  std::shared_ptr<LivePluginRegistry> sessions;
  std::filesystem::path data_dir;
  SupervisorServices services;
  std::shared_ptr<config::ConfigWatcher> config;
  SupervisorOptions options;
  PluginEventPublisher events;

  std::mutex registry_mutex;
  std::unordered_map<std::string, RegisteredPlugin> registry;
  // Under registry_mutex: the place of each id in the order of registration. An id keeps its
  // place across its restarts and loses it when it leaves the windows (a Removed event).
  std::unordered_map<std::string, std::uint64_t> registration_order;
  std::uint64_t next_registration = 0;

  std::mutex lifecycle_locks_mutex;
  std::unordered_map<std::string, std::weak_ptr<runtime::AsyncMutex>> lifecycle_locks;

  runtime::CancellationToken shutdown_token;

  std::mutex deactivated_mutex;
  std::map<std::string, DeactivatedPlugin> deactivated;

  std::shared_ptr<StatusTable> statuses;
  std::shared_ptr<ManagedPythonRuntime> python;
  std::filesystem::path logs_dir;
  std::shared_ptr<MalformedInputLog> malformed_input;

  std::mutex watcher_mutex;
  std::unique_ptr<files::FileNotifier> watcher;

  runtime::AsyncRwLock shutdown_gate;

  boost::asio::any_io_executor executor;
  std::shared_ptr<PluginSettingsStore> settings;

  std::filesystem::path plugins_dir() const { return data_dir / "plugins"; }
  runtime::Clock& clock() const { return *services.clock; }
};

// Folders of `plugins_dir` whose plivor.json is a regular file (links followed), sorted by name:
// the plugins the supervisor starts.
std::vector<std::filesystem::path> scan_plugin_folders(const std::filesystem::path& plugins_dir);

// The start-up block: the configuration owner first (its failure is the result), then the
// supervisor on it.
struct StartedPlugins {
  std::shared_ptr<config::ConfigWatcher> config;
  std::shared_ptr<PluginSupervisor> supervisor;
  SupervisorTasks tasks;
};
std::expected<StartedPlugins, config::ConfigError> start_config_and_supervisor(boost::asio::any_io_executor executor,
                                                                              const std::filesystem::path& data_dir,
                                                                              SupervisorOptions options,
                                                                              SupervisorServices services);

// The guard of one plugin id, or nothing once shutdown has begun.
boost::asio::awaitable<std::optional<LifecycleGuard>> acquire_lifecycle_guard(PluginSupervisor& supervisor,
                                                                              std::string_view plugin_id);
// Asks the task to stop and waits 10 s for it; then warns and aborts it.
boost::asio::awaitable<void> stop_lifecycle_task(runtime::Clock& clock, RegisteredPlugin entry);
std::optional<RegisteredPlugin> remove_registry_entry(PluginSupervisor& supervisor, std::string_view plugin_id);

// Publishes from a task of its own, so no caller publishes under a table lock.
void publish_plugin_event_detached(const PluginSupervisor& supervisor, PluginEvent event);

// The cached plugin UI, sorted, and a receiver that starts right after it.
inline std::pair<std::vector<UiSnapshotItem>, PluginEventReceiver> subscribe_with_ui_snapshot(
    const PluginSupervisor& supervisor) {
  return supervisor.events.subscribe_with_ui_snapshot();
}

// Every registered plugin's loaded folder, in the order of registration (the start-up scan's
// order, then later arrivals), so every window lays out unlisted tiles alike on every start.
std::vector<LoadedPlugin> registry_snapshot(PluginSupervisor& supervisor);

// Publishes that the plugin left for good (deleted, deactivated, its folder or id gone) and
// forgets its place in the registration order.
void publish_plugin_removed(PluginSupervisor& supervisor, const std::string& plugin_id);

}  // namespace plivor::plugins
