/*
 * Swaps a plugin folder by renames, in one coroutine that holds the plugin's lifecycle guard. The
 * id and the staged folder are checked first, so a bad request does not stop a running plugin.
 * After the stop, the old folder moves to the backup and the staged one takes its place; if that
 * second rename fails, the backup is moved back. Failed steps end in the local fail helper, and
 * AfterSwap decides who starts the new version.
 */
#include "core/plugins/supervisor/replace.hpp"

#include <cerrno>
#include <cstdio>

#include "core/files/tree_stamp.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/supervisor/file_checks.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/plugins/supervisor/start_plugin.hpp"
#include "core/plugins/supervisor/supervisor_state.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = plivor::logging;

namespace {

bool permission_denied(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

}  // namespace

std::string ReplaceError::message() const {
  switch (kind) {
    case Kind::InvalidId: return "plugin id \"" + id + "\" must be non-empty and contain only [a-z0-9-]";
    case Kind::ShuttingDown: return "cannot replace plugin \"" + id + "\" while the plugin supervisor is shutting down";
    case Kind::StagedMissing: return "the staged plugin folder " + path.string() + " does not exist";
    case Kind::Io:
      return "cannot " + action + " " + path.string() + ": " + source +
             "; close programs using ~/.plivor/plugins and keep ~/.plivor/plugins and ~/.plivor/store on the same "
             "filesystem";
  }
  return source;
}

// A rename works only within one filesystem and does not replace a folder that has content, which
// is why the swap clears the backup place first. errno is read directly after the call, before
// anything can change it.
std::error_code rename_folder(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

namespace {

asio::awaitable<std::expected<ReplaceOutcome, ReplaceError>> replace_plugin_folder(std::string plugin_id, fs::path staged,
                                                                                   fs::path backup,
                                                                                   std::shared_ptr<SupervisorState> supervisor,
                                                                                   FolderRename rename,
                                                                                   AfterSwap after) {
  auto error = [&](ReplaceError::Kind kind, std::string action = {}, fs::path path = {}, std::string source = {}) {
    return std::unexpected(ReplaceError{kind, plugin_id, std::move(action), std::move(path), std::move(source)});
  };
  if (!is_valid_plugin_id(plugin_id)) co_return error(ReplaceError::Kind::InvalidId);
  if (!detail::names_folder(staged)) co_return error(ReplaceError::Kind::StagedMissing, {}, staged);
  auto guard = co_await acquire_lifecycle_guard(*supervisor, plugin_id);
  if (!guard) co_return error(ReplaceError::Kind::ShuttingDown);

  ReplaceOutcome outcome;
  outcome.folder = supervisor->plugins_dir() / plugin_id;
  const fs::path& target = outcome.folder;
  if (auto entry = remove_registry_entry(*supervisor, plugin_id)) {
    outcome.was_running = true;
    log::info(replace_target, "replacing the plugin folder; stopping the current instance", {{"plugin", plugin_id}});
    co_await stop_lifecycle_task(supervisor->clock(), std::move(*entry));
  }
  // A failed step puts the previous version back to work where it is still in place.
  auto fail = [&](std::string action, const fs::path& path, const std::error_code& cause) {
    // Starts something only if the plugin ran before and a folder is at target. When the old
    // version could not return from the backup, target is missing and nothing starts.
    if (after == AfterSwap::start && outcome.was_running && detail::names_folder(target))
      start_plugin_folder(*supervisor, target);
    return error(ReplaceError::Kind::Io, std::move(action), path, os_error_text(cause));
  };

  // Set before the move, as it first says that a previous version exists. A first install has none
  // and skips the backup step.
  outcome.backed_up = detail::names_folder(target);
  if (outcome.backed_up) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(backup, ec))) {
      if (auto failed = remove_tree(backup)) co_return fail("clear the backup folder", backup, failed);
    }
    if (backup.has_parent_path()) {
      // create_directories sets ec anew, so whatever symlink_status left there for a missing
      // backup does not count as a failure.
      fs::create_directories(backup.parent_path(), ec);
      if (ec) co_return fail("create", backup.parent_path(), ec);
    }
    std::error_code moved = rename(target, backup);
    // The first try is already made, so attempt starts at 1: a limit of 10 allows 9 more tries
    // with 9 pauses of 200 ms, 1.8 seconds in all. Only permission errors are tried again, and the
    // lifecycle guard stays held meanwhile.
    for (int attempt = 1; moved && permission_denied(moved) && attempt < move_away_attempts; ++attempt) {
      co_await supervisor->clock().sleep_for(move_away_pause);
      moved = rename(target, backup);
    }
    if (moved) co_return fail("move away", target, moved);
  }
  if (auto placed = rename(staged, target)) {
    if (outcome.backed_up) {
      // The caller gets the error of the failed placement, not of this return move. If the return
      // fails too, the old version stays in the backup folder and only the log says so.
      if (auto back = rename(backup, target)) {
        log::error(replace_target, "could not move the previous version back; restore it by hand from the backup",
                   {{"plugin", plugin_id}, {"error", os_error_text(back)}, {"backup", backup}});
      }
    }
    co_return fail("move into place", staged, placed);
  }
  log::info(replace_target, "replaced the plugin folder",
            {{"plugin", plugin_id}, {"path", target}, {"backed_up", outcome.backed_up}});
  if (after == AfterSwap::leave_stopped) {
    // The caller starts it; the watcher is told which state of the folder is the swap's.
    auto stamp = files::tree_stamp(target);
    {
      std::lock_guard lock(supervisor->watcher_mutex);
      // Without a new stamp the entry of an earlier swap is erased, as it describes a folder state
      // that has been replaced.
      if (stamp) supervisor->swapped_folders[plugin_id] = std::move(*stamp);
      else supervisor->swapped_folders.erase(plugin_id);
    }
    co_return outcome;
  }
  bool watched = false;
  {
    std::lock_guard lock(supervisor->watcher_mutex);
    watched = supervisor->watcher != nullptr;
  }
  // With a watcher the start is left to it, so that both do not start the new version. was_running
  // plays no part here: a first install is started as well.
  if (!watched) start_plugin_folder(*supervisor, target);
  co_return outcome;
}

}  // namespace

asio::awaitable<std::expected<ReplaceOutcome, ReplaceError>> PluginSupervisor::replace_folder(std::string plugin_id,
                                                                                              fs::path staged,
                                                                                              fs::path backup,
                                                                                              FolderRename rename,
                                                                                              AfterSwap after) const {
  return replace_plugin_folder(std::move(plugin_id), std::move(staged), std::move(backup), state_, std::move(rename),
                               after);
}

}  // namespace plivor::plugins
