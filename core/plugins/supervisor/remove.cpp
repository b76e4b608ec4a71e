/*
 * Runs a permanent removal as one coroutine and offers a lookup of where a plugin is installed.
 * remove_plugin_permanently takes the lifecycle guard, finds the folder, stops the process and
 * hands the folder to delete_plugin_code for the file and configuration work. Deleting the code
 * folder is the dividing step: a failure up to there ends the removal with a RemoveError, while
 * later steps no longer fail it. remove_tree and os_error_text also serve the folder swap and the
 * seeding.
 */
#include "core/plugins/supervisor/remove.hpp"

#include <algorithm>

#include "core/logging/log.hpp"
#include "core/plugins/supervisor/file_checks.hpp"
#include "core/plugins/supervisor/leftovers.hpp"
#include "core/plugins/supervisor/start_plugin.hpp"
#include "core/plugins/supervisor/supervisor_state.hpp"
#include "core/store/journal.hpp"
#include "core/text/quote.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = plivor::logging;

namespace {

RemoveError error_of(RemoveError::Kind kind, std::string_view id, fs::path path = {}, std::string source = {}) {
  return RemoveError{kind, std::string(id), std::move(path), std::move(source)};
}

// Asks the registry, then the deactivated plugins, then the disk. The two mutexes are held one
// after the other, never together. A recorded folder is returned without a check that it still
// exists; only the fallback plugins_dir()/id is tested.
std::optional<fs::path> find_installed_plugin_entry(SupervisorState& supervisor, std::string_view plugin_id) {
  const std::string id(plugin_id);
  {
    std::lock_guard lock(supervisor.registry_mutex);
    if (auto it = supervisor.registry.find(id); it != supervisor.registry.end()) return it->second.folder;
  }
  {
    std::lock_guard lock(supervisor.deactivated_mutex);
    if (auto it = supervisor.deactivated.find(id); it != supervisor.deactivated.end()) return it->second.folder;
  }
  const fs::path folder = supervisor.plugins_dir() / id;
  if (detail::names_folder(folder)) return folder;
  return std::nullopt;
}

}  // namespace

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string RemoveError::message() const {
  switch (kind) {
    case Kind::InvalidId: return "plugin id " + text::quote_escaped(id) + " must be non-empty and contain only [a-z0-9-]";
    case Kind::NotInstalled: return "no plugin " + text::quote_escaped(id) + ": no folder " + path.string() + " exists";
    case Kind::ShuttingDown: return "cannot delete plugin " + text::quote_escaped(id) + " while the plugin supervisor is shutting down";
    case Kind::Io: return "cannot delete " + path.string() + ": " + source;
  }
  return source;
}

// A path that does not exist is no error, so callers may clear a place without looking first. A
// failure undoes nothing: what was deleted before it stays deleted.
std::error_code remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return ec;
}

TileKeyDrop drop_tile_keys(std::string_view plugin_id, const std::vector<std::string>& plugin_order,
                           const std::vector<std::string>& plugins_hidden) {
  // The closing colon keeps ids with a common beginning apart: for id "foo" the key
  // "plugin:foo:main" is dropped, but "plugin:foo-bar:main" stays.
  const std::string prefix = "plugin:" + std::string(plugin_id) + ":";
  TileKeyDrop out;
  auto split = [&](const std::vector<std::string>& list, std::vector<std::string>& kept) {
    for (const auto& key : list) {
      if (key.starts_with(prefix)) out.dropped.push_back(key);
      else kept.push_back(key);
    }
  };
  split(plugin_order, out.plugin_order);
  split(plugins_hidden, out.plugins_hidden);
  // std::unique drops only neighbouring repeats, so the sort has to come first. A key found in
  // both lists is then reported once.
  std::sort(out.dropped.begin(), out.dropped.end());
  out.dropped.erase(std::unique(out.dropped.begin(), out.dropped.end()), out.dropped.end());
  return out;
}

void forget_deactivated_plugin(SupervisorState& supervisor, std::string_view plugin_id) {
  std::lock_guard lock(supervisor.deactivated_mutex);
  if (auto it = supervisor.deactivated.find(std::string(plugin_id)); it != supervisor.deactivated.end())
    supervisor.deactivated.erase(it);
}

namespace {

// The file and configuration work, with the lifecycle guard held and nothing running.
std::expected<RemovalReport, RemoveError> delete_plugin_code(SupervisorState& supervisor, config::ConfigWatcher& config,
                                                             std::string_view plugin_id, const fs::path& folder) {
  // Checked before anything is deleted: a pending store recovery refuses the removal while the
  // code folder is still whole.
  if (auto pending = store::ensure_no_pending_store_recovery(supervisor.data_dir); !pending)
    return std::unexpected(
        error_of(RemoveError::Kind::Io, plugin_id, config::store_journal_path(supervisor.data_dir), pending.error()));
  if (!is_valid_plugin_id(plugin_id)) return std::unexpected(error_of(RemoveError::Kind::InvalidId, plugin_id));
  if (!detail::names_folder(folder)) return std::unexpected(error_of(RemoveError::Kind::NotInstalled, plugin_id, folder));
  if (auto failed = remove_tree(folder))
    return std::unexpected(error_of(RemoveError::Kind::Io, plugin_id, folder, os_error_text(failed)));
  log::info(remove_target, "permanently deleted a plugin's code folder", {{"plugin_id", plugin_id}, {"path", folder}});

  // The code is gone now, so nothing below returns an error; each step runs whatever became of the
  // one before.
  RemovalReport report;
  report.folder = folder;
  report.removed_leftovers = remove_plugin_leftovers(supervisor.data_dir, plugin_id, known_plugin_ids(supervisor));

  if (auto dropped = config.set_plugin_deactivated(plugin_id, true)) {
    report.was_deactivated = *dropped;
  } else {
    log::warn(remove_target,
              "deleted the plugin but could not drop it from \"pluginsDeactivated\"; remove that entry by hand before "
              "installing this id again",
              {{"plugin_id", plugin_id}, {"error", dropped.error().message()}});
  }

  struct NoError {};
  // The callback works on the configuration that update hands it, not on one read earlier, and
  // carries the other settings over unchanged.
  auto tiles = config.update([&](const config::PlivorConfig& current)
                                 -> std::expected<std::pair<config::PlivorConfig, std::vector<std::string>>, NoError> {
    auto drop = drop_tile_keys(plugin_id, current.plugin_order, current.plugins_hidden);
    config::PlivorConfig next = current;
    next.plugin_order = std::move(drop.plugin_order);
    next.plugins_hidden = std::move(drop.plugins_hidden);
    return std::pair{std::move(next), std::move(drop.dropped)};
  });
  if (tiles) {
    report.dropped_tiles = std::move(*tiles);
  } else {
    // The callback never returns NoError, so the error held here is a ConfigError and std::get
    // does not throw.
    log::warn(remove_target,
              "deleted the plugin but could not drop its tile ids from \"pluginOrder\"/\"pluginsHidden\"",
              {{"plugin_id", plugin_id}, {"error", std::get<config::ConfigError>(tiles.error()).message()}});
  }

  report.had_receipt = store::drop_receipt_after_remove(supervisor.data_dir, plugin_id);
  return report;
}

asio::awaitable<std::expected<RemovalReport, RemoveError>> remove_plugin_permanently(std::shared_ptr<SupervisorState> supervisor,
                                                                                     std::string plugin_id) {
  if (!is_valid_plugin_id(plugin_id)) co_return std::unexpected(error_of(RemoveError::Kind::InvalidId, plugin_id));
  auto guard = co_await acquire_lifecycle_guard(*supervisor, plugin_id);
  if (!guard) co_return std::unexpected(error_of(RemoveError::Kind::ShuttingDown, plugin_id));
  // Must run before the registry entry and the deactivated record are dropped below, since the
  // folder may be known only from them.
  auto folder = find_installed_plugin_entry(*supervisor, plugin_id);
  if (!folder)
    co_return std::unexpected(error_of(RemoveError::Kind::NotInstalled, plugin_id, supervisor->plugins_dir() / plugin_id));
  if (auto entry = remove_registry_entry(*supervisor, plugin_id)) {
    log::info(remove_target, "plugin removal requested; stopping its process", {{"plugin", plugin_id}});
    co_await stop_lifecycle_task(supervisor->clock(), std::move(*entry));
  }
  forget_deactivated_plugin(*supervisor, plugin_id);
  auto report = delete_plugin_code(*supervisor, *supervisor->config, plugin_id, *folder);
  if (!report) {
    // By now the plugin has lost its registry entry, so a folder that is still there is handed
    // back to start_plugin_folder. If the deletion itself failed halfway, that folder may lack
    // some files.
    if (detail::names_folder(*folder)) start_plugin_folder(*supervisor, *folder);
    co_return std::unexpected(std::move(report.error()));
  }
  if (supervisor->malformed_input) supervisor->malformed_input->forget(plugin_id);
  publish_plugin_removed(*supervisor, plugin_id);
  co_return std::move(*report);
}

}  // namespace

// The coroutine gets its own share of the state, which therefore stays alive while the removal is
// suspended, even if this object goes away.
asio::awaitable<std::expected<RemovalReport, RemoveError>> PluginSupervisor::remove(std::string plugin_id) const {
  return remove_plugin_permanently(state_, std::move(plugin_id));
}

// Takes no lifecycle guard, so a removal or swap running at the same time can make the answer out
// of date.
std::optional<fs::path> PluginSupervisor::installed_folder(std::string_view plugin_id) const {
  return find_installed_plugin_entry(*state_, plugin_id);
}

}  // namespace plivor::plugins
