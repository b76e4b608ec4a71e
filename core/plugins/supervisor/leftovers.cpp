/*
 * Finds data folders and logs whose plugin id no longer belongs to a plugin, and deletes them.
 * known_plugin_ids collects ids from the supervisor's tables; remove_plugin_leftovers takes such a
 * set, gathers candidates from both folders and then removes them one by one. Ids come from file
 * names, so a doubtful id is kept whenever a folder, a known id or a manifest vouches for it.
 */
#include "core/plugins/supervisor/leftovers.hpp"

#include "core/logging/log.hpp"
#include "core/plugins/supervisor/file_checks.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/plugins/supervisor/supervisor_state.hpp"
#include "core/store/journal.hpp"
#include "core/text/utf8.hpp"

namespace plivor::plugins {

namespace fs = std::filesystem;
namespace log = plivor::logging;

namespace {

// One id can have several candidates: its data folder, its log and its rotated log.
struct Candidate {
  std::string id;
  fs::path path;
};

// The id in "plugin-<id>.log" or "plugin-<id>.log.1".
std::optional<std::string> log_file_id(std::string_view name) {
  // The head has 7 characters and the endings 4 and 6, hence 11 and 13: `plugin-a.log` has 12
  // characters and leaves 1, the id `a`.
  constexpr std::string_view head = "plugin-";
  if (!name.starts_with(head)) return std::nullopt;
  if (name.size() >= 11 && name.ends_with(".log")) return std::string(name.substr(7, name.size() - 11));
  if (name.size() >= 13 && name.ends_with(".log.1")) return std::string(name.substr(7, name.size() - 13));
  return std::nullopt;
}

std::set<std::string> manifest_ids(const fs::path& plugins_dir) {
  std::set<std::string> ids;
  std::error_code ec;
  for (fs::directory_iterator it(plugins_dir, ec), end; !ec && it != end; it.increment(ec))
    if (auto loaded = load_plugin_folder(it->path())) ids.insert(loaded->id);
  return ids;
}

}  // namespace

bool plugin_folder_exists(const fs::path& data_dir, std::string_view plugin_id) {
  return detail::names_folder(data_dir / "plugins" / std::string(plugin_id));
}

std::set<std::string> known_plugin_ids(SupervisorState& supervisor) {
  std::set<std::string> ids;
  {
    // This lock ends with its block, so the two mutexes are not held together and no lock order
    // arises between them.
    std::lock_guard lock(supervisor.registry_mutex);
    for (const auto& [id, entry] : supervisor.registry) ids.insert(id);
  }
  std::lock_guard lock(supervisor.deactivated_mutex);
  for (const auto& [id, record] : supervisor.deactivated) ids.insert(id);
  return ids;
}

std::vector<std::string> remove_plugin_leftovers(const fs::path& data_dir, std::optional<std::string_view> only,
                                                 const std::set<std::string>& known_ids) {
  if (store::store_journal_exists(data_dir)) {
    log::warn(seed_target, "store recovery is pending; retaining plugin data and logs until recovery succeeds");
    return {};
  }
  std::optional<std::set<std::string>> declared;  // read only when a candidate needs it
  // The cheap tests come first. Manifests are loaded at most once per sweep, and only if an id
  // passes neither the folder test nor the known ids.
  auto exists = [&](const std::string& id) {
    if (only && id != *only) return true;  // kept: not this sweep's candidate
    if (plugin_folder_exists(data_dir, id) || known_ids.contains(id)) return true;
    if (!declared) declared = manifest_ids(data_dir / "plugins");
    return declared->contains(id);
  };

  std::vector<Candidate> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(data_dir / "data", ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, because the loop ends when `ec` is set; an entry whose type cannot be
    // read is only skipped. Links and plain files in `data` are left alone.
    std::error_code type_ec;
    if (it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
    std::string id = text::repair_utf8(it->path().filename().native());
    if (!exists(id)) candidates.push_back({std::move(id), it->path()});
  }
  for (fs::directory_iterator it(data_dir / "logs", ec), end; !ec && it != end; it.increment(ec)) {
    auto id = log_file_id(text::repair_utf8(it->path().filename().native()));
    if (id && !exists(*id)) candidates.push_back({std::move(*id), it->path()});
  }

  // The set lists an id once however many of its leftovers went, and gives the result its sorted
  // order.
  std::set<std::string> removed;
  for (const auto& candidate : candidates) {
    std::error_code failed;
    std::error_code type_ec;
    // The type is read without following links, so a link among the logs is itself removed and its
    // target stays.
    if (fs::is_directory(fs::symlink_status(candidate.path, type_ec))) failed = remove_tree(candidate.path);
    else fs::remove(candidate.path, failed);
    if (failed) {
      log::warn(seed_target, "could not remove a plugin leftover",
                {{"plugin_id", candidate.id}, {"path", candidate.path}, {"error", os_error_text(failed)}});
      continue;
    }
    log::info(seed_target, "removed a leftover of a plugin that no longer exists",
              {{"plugin_id", candidate.id}, {"path", candidate.path}});
    removed.insert(candidate.id);
  }
  return {removed.begin(), removed.end()};
}

}  // namespace plivor::plugins
