/*
 * Turns raw file notifications into decisions to start, replace or forget a plugin.
 * on_plugins_dir_event narrows a notification to a top-level folder name and queues it;
 * run_plugin_watcher gathers names until they settle and hands them one by one to
 * handle_folder_change. That coroutine picks a lifecycle guard, waits for it, and only then reads
 * the state it acts on, since the registry and the folder can change during the wait. A running
 * plugin is stopped only after its replacement passed the checks, or when its manifest is gone.
 */
#include "core/plugins/supervisor/folder_watcher.hpp"

#include <set>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/files/tree_stamp.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/supervisor/file_checks.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/plugins/supervisor/start_plugin.hpp"
#include "core/store/journal.hpp"
#include "core/text/utf8.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = plivor::logging;
using namespace asio::experimental::awaitable_operators;

namespace {

// The first component below `plugins_dir`, or nothing for a path outside it, the folder itself,
// or anything under `__pycache__` or a name beginning with a dot.
std::optional<std::string> top_folder_name(const fs::path& path, const fs::path& plugins_dir) {
  // Compares whole components, so with `/d/plugins` as the folder, `/d/plugins-old/a` is outside,
  // while `/d/plugins/clock/src/main.py` gives `clock`.
  auto p = path.begin();
  for (const auto& part : plugins_dir) {
    if (part.empty()) continue;
    while (p != path.end() && p->empty()) ++p;
    if (p == path.end() || *p != part) return std::nullopt;
    ++p;
  }
  std::optional<std::string> first;
  // Walks on to the end after the first name is found, because an ignored component may sit
  // deeper: `clock/__pycache__/x.pyc` must yield nothing, or cached bytecode would reload the
  // plugin.
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    const std::string part = text::repair_utf8(p->native());
    if (part == "__pycache__" || part.starts_with('.')) return std::nullopt;
    if (!first) first = part;
  }
  return first;
}

// Searches by path because a plugin's folder name may differ from its id, which is the registry's
// key. The id is returned as a copy, so it stays usable after the lock is released.
std::optional<std::string> registered_id_of_folder(SupervisorState& supervisor, const fs::path& folder) {
  std::lock_guard lock(supervisor.registry_mutex);
  for (const auto& [id, entry] : supervisor.registry)
    if (same_folder_path(entry.folder, folder)) return id;
  return std::nullopt;
}

// True for the events of a swap that left the folder to its installer: the folder is as the swap
// left it. Any other state ends the exemption, so later edits reload as ever.
bool left_as_swapped(SupervisorState& supervisor, const std::string& name, const fs::path& folder) {
  {
    std::lock_guard lock(supervisor.watcher_mutex);
    if (!supervisor.swapped_folders.contains(name)) return false;
  }
  // The stamp is taken with the mutex released, since it reads the folder's tree. The entry may be
  // erased or replaced meanwhile, so it is looked up again below and compared with its current
  // value. A stamp that cannot be taken counts as a difference and ends the exemption.
  const auto stamp = files::tree_stamp(folder);
  std::lock_guard lock(supervisor.watcher_mutex);
  const auto it = supervisor.swapped_folders.find(name);
  if (it == supervisor.swapped_folders.end()) return false;
  if (stamp && *stamp == it->second) return true;
  supervisor.swapped_folders.erase(it);
  return false;
}

std::optional<std::string> deactivated_id_of_folder(SupervisorState& supervisor, const fs::path& folder) {
  std::lock_guard lock(supervisor.deactivated_mutex);
  for (const auto& [id, record] : supervisor.deactivated)
    if (same_folder_path(record.folder, folder)) return id;
  return std::nullopt;
}

}  // namespace

void on_plugins_dir_event(const files::Notification& notification, const fs::path& plugins_dir, FolderNameSender& names) {
  if (const auto* error = std::get_if<files::NotifierError>(&notification)) {
    // An error carries no path to act on, so it is logged and no folder name is queued.
    log::warn(watcher_target, "plugins directory watcher error", {{"error", error->text}});
    return;
  }
  const auto& event = std::get<files::FileEvent>(notification);
  using Kind = files::FileEvent::Kind;
  using Change = files::FileEvent::Change;
  // Loading a plugin reads its folder, so reacting to access events would let a reload trigger the
  // next one.
  if (event.kind == Kind::access) return;
  const bool content_or_attributes =
      event.kind == Kind::modify && (event.change == Change::any || event.change == Change::data || event.change == Change::metadata);
  for (const auto& path : event.paths) {
    // A content or attribute change on a folder itself adds nothing to the events of the files in
    // it. A path that no longer exists is not a folder here and passes through.
    if (content_or_attributes && detail::names_folder(path)) continue;
    auto name = top_folder_name(path, plugins_dir);
    // A store transaction swaps this folder and starts the plugin itself once its journal is gone.
    if (!name || store::store_journal_names(plugins_dir.parent_path(), *name)) continue;
    names.send(std::move(*name));
  }
}

void report_ignored_manifest_reload(SupervisorState& supervisor, std::string_view plugin_id, std::string_view reason) {
  if (!supervisor.malformed_input) return;
  supervisor.malformed_input->report(plugin_id, "plivor.json reload was ignored because " + std::string(reason) +
                                                    "; the current plugin was kept. Fix the manifest using "
                                                    "plugin_guide, then save it again.");
}

asio::awaitable<void> handle_folder_change(SupervisorState& supervisor, std::string name) {
  // Asked again although the callback already filtered on it: a transaction may have begun after
  // the name was queued, while the names were settling.
  if (store::store_journal_names(supervisor.data_dir, name)) {
    log::debug(watcher_target, "leaving a folder of a pending store transaction alone", {{"folder", name}});
    co_return;
  }
  const fs::path folder = supervisor.plugins_dir() / name;
  const fs::path manifest_path = folder / "plivor.json";

  // The guard is keyed by plugin id, so the id is settled first: the registered one, else the one
  // the manifest declares, else the folder name when no manifest loads. Restarts take the guard of
  // the same id and so cannot interleave with this change.
  std::string key;
  if (auto id = registered_id_of_folder(supervisor, folder)) {
    key = std::move(*id);
  } else if (auto loaded = load_plugin_folder(folder)) {
    key = loaded->id;
  } else {
    key = name;
  }
  auto guard = co_await acquire_lifecycle_guard(supervisor, key);
  if (!guard) co_return;
  if (left_as_swapped(supervisor, name, folder)) {
    log::debug(watcher_target, "leaving a folder swapped for its installer to start alone", {{"folder", name}});
    co_return;
  }

  // Looked up afresh, because the earlier answer only chose the guard and may have gone stale
  // during the wait.
  const auto registered = registered_id_of_folder(supervisor, folder);
  const bool has_manifest = detail::names_regular_file(manifest_path);
  if (!registered) {
    if (has_manifest) {
      start_plugin_folder(supervisor, folder);
      co_return;
    }
    // Neither registered nor holding a manifest: a deactivated plugin is dropped from its table
    // and announced as removed, while for any other folder just the note of its refusal is
    // cleared.
    if (auto id = deactivated_id_of_folder(supervisor, folder)) {
      forget_deactivated_plugin(supervisor, *id);
      log::info(watcher_target, "deactivated plugin's folder disappeared; forgetting it", {{"plugin", *id}});
      publish_plugin_removed(supervisor, *id);
    } else {
      log::debug(watcher_target, "ignoring change in folder without a manifest", {{"folder", name}});
      forget_refused_folder(supervisor, name);
    }
    co_return;
  }

  // Refers to the local copy, not to the registry, so it stays valid once the entry is removed
  // below.
  const std::string& id = *registered;
  std::optional<LoadedPlugin> replacement;
  // The new manifest and its entry file are checked while the old instance still runs. A
  // half-saved or broken manifest therefore returns here with the current plugin untouched.
  // Without a manifest `replacement` stays empty, which means removal.
  if (has_manifest) {
    auto loaded = load_plugin_folder(folder);
    if (!loaded) {
      report_ignored_manifest_reload(supervisor, id, loaded.error().text());
      co_return;
    }
    if (auto missing = check_entry_file(folder, *loaded)) {
      report_ignored_manifest_reload(supervisor, id, *missing);
      co_return;
    }
    replacement = std::move(*loaded);
  }
  // Taking the entry out of the registry hands its ownership to this coroutine. If there is none,
  // someone else has already taken it, and there is nothing left to stop or start.
  if (auto entry = remove_registry_entry(supervisor, id)) {
    log::info(watcher_target, "plugin folder changed; stopping the current instance", {{"plugin", id}});
    co_await stop_lifecycle_task(supervisor.clock(), std::move(*entry));
  } else {
    co_return;
  }
  if (!replacement) {
    publish_plugin_removed(supervisor, id);
    co_return;
  }
  if (replacement->id == id) {
    start_plugin(supervisor, folder, std::move(*replacement));
    co_return;
  }
  // The manifest now declares another id: the old one is gone for good, and the new one starts
  // under its own guard, so operations on it stay serialised.
  publish_plugin_removed(supervisor, id);
  // Released before the next guard is awaited. Holding one while waiting for another could
  // deadlock against a folder that swaps the same two ids the other way round.
  guard.reset();
  const std::string new_id = replacement->id;
  auto new_guard = co_await acquire_lifecycle_guard(supervisor, new_id);
  // No guard was held during this wait, so another operation may have registered the folder;
  // starting it again would give it two instances.
  if (!new_guard || registered_id_of_folder(supervisor, folder)) co_return;
  start_plugin(supervisor, folder, std::move(*replacement));
}

asio::awaitable<void> run_plugin_watcher(std::shared_ptr<SupervisorState> supervisor,
                                         std::shared_ptr<FolderNameQueue> names) {
  auto& token = supervisor->shutdown_token;
  for (;;) {
    if (token.is_cancelled()) co_return;
    // The index of the result names the winner: 0 is shutdown, 1 a received name. An empty name
    // means that the queue was closed.
    auto first = co_await (token.wait_unless_cancelled() || names->recv());
    if (first.index() == 0) co_return;
    auto name = std::get<1>(std::move(first));
    if (!name) co_return;
    std::set<std::string> pending{std::move(*name)};
    // Each new name restarts the sleep. Names arriving at 0, 300 and 700 ms are handled together
    // at about 1200 ms, and the set keeps a folder named several times to one pass. Shutdown or a
    // closed queue drops what was gathered.
    for (;;) {
      auto next = co_await (token.wait_unless_cancelled() || names->recv() ||
                            supervisor->clock().sleep_for(reload_settle_time));
      if (next.index() == 0) co_return;
      if (next.index() == 2) break;
      auto more = std::get<1>(std::move(next));
      if (!more) co_return;
      pending.insert(std::move(*more));
    }
    for (const auto& folder : pending) co_await handle_folder_change(*supervisor, folder);
  }
}

}  // namespace plivor::plugins
