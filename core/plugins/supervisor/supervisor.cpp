/*
 * Brings the plugin system up and takes it down around one shared state object. Startup attaches
 * the folder watcher, the status tracker and the config subscription before the first scan starts
 * plugins, and then spawns the tasks that react to changes. Work on a single plugin passes a
 * shared gate and then a lock for its id. Shutdown cancels a token, takes that gate exclusively,
 * stops the registered plugins side by side and aborts the background tasks last.
 */
#include "core/plugins/supervisor/supervisor.hpp"

#include "core/plugins/supervisor/supervisor_state.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/logging/log.hpp"
#include "core/plugins/supervisor/file_checks.hpp"
#include "core/plugins/rpc/config_settings.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/supervisor/activation.hpp"
#include "core/plugins/supervisor/folder_watcher.hpp"
#include "core/plugins/supervisor/start_plugin.hpp"
#include "core/plugins/supervisor/status.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = plivor::logging;
using namespace asio::experimental::awaitable_operators;

namespace {

std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Joins a task and drops its outcome, a failure or an abort included; only a cancelled wait
// (the task still runs) goes on as an error.
asio::awaitable<void> join_quietly(runtime::TaskHandle<void>& task) {
  try {
    co_await task.join();
  } catch (...) {
    // `join` throws both when the task failed and when this wait was cancelled; a finished task
    // means the former, which is dropped.
    if (!task.is_finished()) throw;
  }
}

}  // namespace

// Errors shorten the list instead of failing the call: an unreadable directory gives none, an
// error midway keeps the folders found so far. Sorting makes the start order independent of the
// directory's listing order.
std::vector<fs::path> scan_plugin_folders(const fs::path& plugins_dir) {
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::directory_iterator it(plugins_dir, ec);
  if (ec) {
    log::warn(watcher_target, "cannot scan plugins directory", {{"error", ec.message()}, {"path", plugins_dir}});
    return folders;
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (detail::names_regular_file(it->path() / "plivor.json")) folders.push_back(it->path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Order matters here: `services.events` and `options.uv_override` are read before their owners
// move into the state, and `s.config` is set before the settings store built from it. A folder
// that cannot be created or watched is logged and does not stop the start.
StartedSupervisor PluginSupervisor::start(asio::any_io_executor executor, fs::path data_dir, SupervisorOptions options,
                                          SupervisorServices services, std::shared_ptr<config::ConfigWatcher> config) {
  auto state = std::make_shared<SupervisorState>();
  auto& s = *state;
  s.executor = executor;
  s.events = services.events ? services.events : PluginEventPublisher::create();
  s.data_dir = std::move(data_dir);
  const fs::path plugins_dir = s.plugins_dir();
  std::error_code ec;
  fs::create_directories(plugins_dir, ec);
  if (ec) log::warn(supervisor_target, "cannot create plugins directory", {{"error", ec.message()}, {"path", plugins_dir}});

  // Hot reload: the callback owns the queue's only sender, so dropping the notifier ends the task.
  auto names = std::make_shared<FolderNameQueue>();
  {
    auto sender = std::make_shared<FolderNameSender>(names);
    // Watching begins before the scan, so a change made during the scan waits in `names` until the
    // watcher task starts below.
    auto notifier = files::FileNotifier::watch_folder(
        executor, plugins_dir,
        [sender, plugins_dir](const files::Notification& n) { on_plugins_dir_event(n, plugins_dir, *sender); },
        files::FileNotifier::Depth::recursive);
    if (notifier) {
      s.watcher = std::move(*notifier);
    } else if (fs::exists(plugins_dir, ec)) {
      log::warn(watcher_target, "cannot watch plugins directory; hot reload disabled",
                {{"error", notifier.error()}, {"path", plugins_dir}});
    } else {
      log::warn(watcher_target, "cannot create plugins directory watcher; hot reload disabled",
                {{"error", notifier.error()}});
    }
  }

  s.statuses = std::make_shared<StatusTable>();
  auto tasks = std::make_shared<SupervisorTaskList>();
  // The subscription is made here rather than when the task first runs, so the statuses of the
  // first plugins reach the table.
  tasks->handles.push_back(runtime::spawn(executor, track_plugin_status(s.events.subscribe(), s.statuses)));

  s.services = std::move(services);
  if (!s.services.clock) s.services.clock = &runtime::system_clock();
  s.python = ManagedPythonRuntime::create(s.data_dir / "tools", options.uv_override, *s.services.clock);
  s.logs_dir = s.data_dir / "logs";
  s.sessions = std::make_shared<LivePluginRegistry>();
  s.config = std::move(config);
  s.options = std::move(options);
  if (!s.options.python_install_dir) s.options.python_install_dir = s.data_dir / "tools";
  s.malformed_input = std::make_shared<MalformedInputLog>(s.logs_dir, &log_plugin_input_adjusted);
  if (s.config) s.settings = std::make_shared<ConfigSettingsStore>(s.config);

  std::optional<config::ConfigChannel::Receiver> changes;
  config::PlivorConfig applied;
  if (s.config) {
    // Subscribing comes before the snapshot: a change between the two calls is already in
    // `applied`, and a later one arrives through the receiver.
    changes.emplace(s.config->subscribe());
    applied = s.config->current_config();
  }

  start_plugin_folders(s, scan_plugin_folders(plugins_dir));

  tasks->handles.push_back(runtime::spawn(executor, run_plugin_watcher(state, names)));
  if (changes) {
    tasks->handles.push_back(
        runtime::spawn(executor, run_activation_reconciler(std::move(applied), state, std::move(*changes))));
  }
  return {std::make_shared<PluginSupervisor>(std::move(state)), tasks};
}

std::expected<StartedPlugins, config::ConfigError> start_config_and_supervisor(asio::any_io_executor executor,
                                                                              runtime::CancellationToken stop,
                                                                              const fs::path& data_dir,
                                                                              SupervisorOptions options,
                                                                              SupervisorServices services) {
  auto config = config::ConfigWatcher::spawn(data_dir, {.executor = executor, .stop = std::move(stop)});
  if (!config) return std::unexpected(std::move(config.error()));
  auto started = PluginSupervisor::start(std::move(executor), data_dir, std::move(options), std::move(services), *config);
  return StartedPlugins{std::move(*config), std::move(started.supervisor), std::move(started.tasks)};
}

// Operations on different ids run side by side, those on one id in turn, and a held guard keeps
// shutdown waiting at the gate. No value means that shutdown has begun and the caller must leave
// the plugin alone.
asio::awaitable<std::optional<LifecycleGuard>> acquire_lifecycle_guard(SupervisorState& supervisor,
                                                                       std::string_view plugin_id) {
  const std::string id(plugin_id);
  LifecycleGuard guard;
  guard.gate = co_await supervisor.shutdown_gate.lock_shared();
  if (supervisor.shutdown_token.is_cancelled()) co_return std::nullopt;
  {
    std::lock_guard lock(supervisor.lifecycle_locks_mutex);
    auto& table = supervisor.lifecycle_locks;
    // The table holds weak pointers, so a lock lives only as long as some guard owns it, a waiting
    // one included. Clearing expired entries on each call keeps old ids from piling up.
    std::erase_if(table, [](const auto& item) { return item.second.expired(); });
    if (auto it = table.find(id); it != table.end()) guard.lock = it->second.lock();
    if (!guard.lock) {
      guard.lock = std::make_shared<runtime::AsyncMutex>();
      table[id] = guard.lock;
    }
  }
  guard.held = co_await guard.lock->lock();
  // Shutdown may have begun during the wait for the id's lock. Returning releases the shared gate
  // that it is waiting for.
  if (supervisor.shutdown_token.is_cancelled()) co_return std::nullopt;
  co_return guard;
}

asio::awaitable<void> stop_lifecycle_task(runtime::Clock& clock, RegisteredPlugin entry) {
  // One deadline covers both steps: time spent waiting for room in the control channel is taken
  // from the join.
  const auto deadline = clock.now() + stop_deadline;
  auto stop_and_join = [&]() -> asio::awaitable<void> {
    co_await entry.control.send(control::Stop{});
    // A send cut short by the deadline returns quietly; the join must not begin then.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      throw boost::system::system_error(asio::error::operation_aborted);
    co_await join_quietly(entry.task);
  };
  auto first = co_await (stop_and_join() || clock.sleep_until(deadline));
  if (first.index() == 1) {
    log::warn(supervisor_target, "plugin lifecycle task did not stop in time; aborting it");
    entry.task.abort();
    // This second join has no time limit, so a normal return means that the task has ended.
    co_await join_quietly(entry.task);
  }
}

// The control sender and task handle pass to the caller, who has to stop the task. The
// registration number stays: a plugin with number 1 that is registered again is still listed at 1,
// until `publish_plugin_removed` drops the number and a later registration takes a new one.
std::optional<RegisteredPlugin> remove_registry_entry(SupervisorState& supervisor, std::string_view plugin_id) {
  std::lock_guard lock(supervisor.registry_mutex);
  auto it = supervisor.registry.find(std::string(plugin_id));
  if (it == supervisor.registry.end()) return std::nullopt;
  RegisteredPlugin entry = std::move(it->second);
  supervisor.registry.erase(it);
  return entry;
}

// Publishing is left to a separate task because callers may hold a lock, as the duplicate check in
// `start_plugin` holds the registry's. The lambda takes parameters instead of captures: parameters
// live in the coroutine's frame, captures would go with the temporary lambda.
void publish_plugin_event_detached(const SupervisorState& supervisor, PluginEvent event) {
  runtime::spawn(supervisor.executor, [](PluginEventPublisher events, PluginEvent e) -> asio::awaitable<void> {
    events.publish(std::move(e));
    co_return;
  }(supervisor.events, std::move(event)));
}

std::vector<LoadedPlugin> PluginSupervisor::registry_snapshot() const {
  auto& supervisor = *state_;
  std::lock_guard lock(supervisor.registry_mutex);
  // An entry placed without a registration (never in the running program) goes last, by id.
  constexpr auto unplaced = std::numeric_limits<std::uint64_t>::max();
  // The pointers stay valid because the registry lock is held until the copies are made. Entries
  // numbered 4, 2 and unplaced come out as 2, 4, unplaced.
  std::vector<std::pair<std::uint64_t, const RegisteredPlugin*>> placed;
  placed.reserve(supervisor.registry.size());
  for (const auto& [id, entry] : supervisor.registry) {
    auto at = supervisor.registration_order.find(id);
    placed.emplace_back(at == supervisor.registration_order.end() ? unplaced : at->second, &entry);
  }
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->loaded.id < b.second->loaded.id;
  });
  std::vector<LoadedPlugin> out;
  out.reserve(placed.size());
  for (const auto& p : placed) out.push_back(p.second->loaded);
  return out;
}

void publish_plugin_removed(SupervisorState& supervisor, const std::string& plugin_id) {
  {
    std::lock_guard lock(supervisor.registry_mutex);
    supervisor.registration_order.erase(plugin_id);
  }
  supervisor.events.publish(plugin_event::Removed{plugin_id});
}

namespace {

// The token is cancelled first, so operations still waiting for the gate or an id's lock give up
// once they get it. The exclusive gate is then granted when the guards already handed out are
// released.
asio::awaitable<void> shut_down(std::shared_ptr<SupervisorState> state, SupervisorTasks tasks) {
  auto& s = *state;
  s.shutdown_token.cancel();
  std::unique_ptr<files::FileNotifier> notifier;
  {
    std::lock_guard lock(s.watcher_mutex);
    notifier = std::move(s.watcher);
  }
  notifier.reset();

  auto gate = co_await s.shutdown_gate.lock();
  std::vector<RegisteredPlugin> entries;
  {
    std::lock_guard lock(s.registry_mutex);
    for (auto& [id, entry] : s.registry) entries.push_back(std::move(entry));
    s.registry.clear();
  }
  std::vector<runtime::TaskHandle<void>> stops;
  // Each stop has its own task and deadline, so five plugins that ignore Stop take about one
  // `stop_deadline` before they are aborted, not five.
  for (auto& entry : entries) stops.push_back(runtime::spawn(s.executor, stop_lifecycle_task(s.clock(), std::move(entry))));
  for (auto& stop : stops) co_await join_quietly(stop);

  std::vector<runtime::TaskHandle<void>> background;
  if (tasks) {
    std::lock_guard lock(tasks->mutex);
    background = std::move(tasks->handles);
    tasks->handles.clear();
  }
  // All are aborted before any is joined, so they wind down together. This follows the plugin
  // stops so that the tracker can still record statuses published meanwhile; `operation_aborted`
  // is the expected result.
  for (auto& task : background) task.abort();
  for (auto& task : background) {
    try {
      co_await task.join();
    } catch (const boost::system::system_error& e) {
      if (e.code() != asio::error::operation_aborted)
        log::warn(supervisor_target,
                  "plugin supervisor task failed during shutdown; restart plivor before managing plugins again",
                  {{"error", std::string(e.what())}});
    } catch (...) {
      log::warn(supervisor_target,
                "plugin supervisor task failed during shutdown; restart plivor before managing plugins again",
                {{"error", error_text(std::current_exception())}});
    }
  }
}

}  // namespace

// The coroutine receives its own shared pointer to the state, which therefore outlives this object
// if need be.
asio::awaitable<void> PluginSupervisor::shutdown(SupervisorTasks tasks) const { return shut_down(state_, std::move(tasks)); }

const PluginEventPublisher& PluginSupervisor::events() const { return state_->events; }

runtime::Clock& PluginSupervisor::clock() const { return state_->clock(); }

const asio::any_io_executor& PluginSupervisor::executor() const { return state_->executor; }

const std::shared_ptr<ManagedPythonRuntime>& PluginSupervisor::python() const { return state_->python; }

const fs::path& PluginSupervisor::data_dir() const { return state_->data_dir; }

std::optional<LivePlugin> PluginSupervisor::lookup_session(std::string_view plugin_id) const {
  if (!state_->sessions) return std::nullopt;
  return state_->sessions->lookup(plugin_id);
}

// False when watching could not be set up, and again once shutdown has taken the watcher out.
bool PluginSupervisor::hot_reload() const {
  std::lock_guard lock(state_->watcher_mutex);
  return state_->watcher != nullptr;
}

namespace detail {

SupervisorState& state_of(const PluginSupervisor& supervisor) { return *supervisor.state_; }

}  // namespace detail

}  // namespace plivor::plugins
