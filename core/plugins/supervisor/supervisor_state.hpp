// The supervisor's own state and the helpers its member files share. Private to this folder:
// everything else reaches the supervisor through PluginSupervisor's interface.
//
// Threads: every member may be used from any thread of the task runtime. The tables are plain
// mutexes held for one lookup, copy, insertion or removal, never across a wait; only the shutdown
// gate and the per-plugin lifecycle locks are held across waits. Lock order: shutdown gate,
// lifecycle lock table, the plugin's lifecycle lock, then at most one table (configuration copy
// before the registry, registry before the malformed-input registry).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/config/config_store.hpp"
#include "core/files/file_notifier.hpp"
#include "core/plugins/rpc/malformed_input.hpp"
#include "core/plugins/runtime/control_channel.hpp"
#include "core/plugins/runtime/python_runtime.hpp"
#include "core/plugins/supervisor/status.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/task.hpp"

namespace plivor::plugins {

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

// Held for one lifecycle operation on one plugin id: the plugin's lock, then the gate's read
// side, released in that order.
struct LifecycleGuard {
  runtime::AsyncRwLock::ReadGuard gate;
  std::shared_ptr<runtime::AsyncMutex> lock;
  runtime::AsyncMutex::Guard held;
};

namespace detail {

struct SupervisorState {
  SupervisorState() = default;
  SupervisorState(const SupervisorState&) = delete;
  SupervisorState& operator=(const SupervisorState&) = delete;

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

  // The folders refused under a status of their own, by label, with the key of that status.
  std::mutex refused_mutex;
  std::map<std::string, std::string> refused_folders;

  std::shared_ptr<StatusTable> statuses;
  std::shared_ptr<ManagedPythonRuntime> python;
  std::filesystem::path logs_dir;
  std::shared_ptr<MalformedInputLog> malformed_input;

  std::mutex watcher_mutex;
  std::unique_ptr<files::FileNotifier> watcher;
  // Under watcher_mutex: the folders a swap left stopped for their installer to start, by name,
  // with the tree stamp the swap left. The swap's own events, however late the watcher reads
  // them, find the folder as stamped and start nothing; the first change after it counts again.
  std::unordered_map<std::string, std::string> swapped_folders;

  runtime::AsyncRwLock shutdown_gate;

  boost::asio::any_io_executor executor;
  std::shared_ptr<PluginSettingsStore> settings;

  std::filesystem::path plugins_dir() const { return data_dir / "plugins"; }
  runtime::Clock& clock() const { return *services.clock; }
};

}  // namespace detail

using detail::SupervisorState;

// The guard of one plugin id, or nothing once shutdown has begun.
boost::asio::awaitable<std::optional<LifecycleGuard>> acquire_lifecycle_guard(SupervisorState& supervisor,
                                                                              std::string_view plugin_id);
// Asks the task to stop and waits 10 s for it; then warns and aborts it.
boost::asio::awaitable<void> stop_lifecycle_task(runtime::Clock& clock, RegisteredPlugin entry);
std::optional<RegisteredPlugin> remove_registry_entry(SupervisorState& supervisor, std::string_view plugin_id);

// Publishes from a task of its own, so no caller publishes under a table lock.
void publish_plugin_event_detached(const SupervisorState& supervisor, PluginEvent event);

// Publishes that the plugin left for good (deleted, deactivated, its folder or id gone) and
// forgets its place in the registration order.
void publish_plugin_removed(SupervisorState& supervisor, const std::string& plugin_id);

void forget_deactivated_plugin(SupervisorState& supervisor, std::string_view plugin_id);
// The ids of the registered and the deactivated plugins.
std::set<std::string> known_plugin_ids(SupervisorState& supervisor);

}  // namespace plivor::plugins
