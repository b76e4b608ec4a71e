#include "core/plugins/supervisor/start_plugin.hpp"

#include <algorithm>
#include <map>

#include "core/logging/log.hpp"
#include "core/plugins/supervisor/file_checks.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/plugins/supervisor/tile_order.hpp"
#include "core/text/utf8.hpp"

namespace plivor::plugins {

namespace fs = std::filesystem;
namespace log = plivor::logging;

namespace {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") out.push_back(part);
    at = end + 1;
  }
  return out;
}

// A refusal under a folder label must not overwrite the status of a plugin known by that id.
bool label_names_known_plugin(SupervisorState& supervisor, const std::string& label) {
  {
    std::lock_guard lock(supervisor.registry_mutex);
    if (supervisor.registry.contains(label)) return true;
  }
  std::lock_guard lock(supervisor.deactivated_mutex);
  return supervisor.deactivated.contains(label);
}

// Publishes the refusal of the folder `label` under `key` and remembers the key, so that the
// listing goes when the folder does.
void publish_refusal(SupervisorState& supervisor, const std::string& label, std::string key, std::string message) {
  {
    std::lock_guard lock(supervisor.refused_mutex);
    supervisor.refused_folders.insert_or_assign(label, key);
  }
  publish_plugin_event_detached(supervisor, plugin_event::Status{std::move(key), PluginStatus::failed, std::move(message)});
}

// Refuses a folder whose id another folder holds, under the folder's own label: the plugin of
// that id keeps its status and tile.
void refuse_duplicate(SupervisorState& supervisor, const fs::path& folder, const std::string& label,
                      const std::string& id, const fs::path& holder, bool label_known) {
  const std::string message = "duplicate plugin id \"" + id + "\": already provided by " + holder.string();
  log::warn(supervisor_target, "plugin rejected",
            {{"plugin", label}, {"error", message}, {"path", folder}, {"registeredPath", holder}});
  if (!label_known) publish_refusal(supervisor, label, label, message);
}

// Drops the refusal recorded for the folder `label`: its key, unless `id` now goes by it.
std::optional<std::string> take_refusal(SupervisorState& supervisor, const std::string& label, std::string_view id) {
  std::lock_guard lock(supervisor.refused_mutex);
  const auto it = supervisor.refused_folders.find(label);
  if (it == supervisor.refused_folders.end()) return std::nullopt;
  std::string key = std::move(it->second);
  supervisor.refused_folders.erase(it);
  if (key == id) return std::nullopt;
  for (const auto& [other, other_key] : supervisor.refused_folders)
    if (other_key == key) return std::nullopt;  // another refused folder is listed under it
  return key;
}

// The failed listing under `key` goes, unless a plugin goes by that id.
void forget_refused_listing(SupervisorState& supervisor, const std::string& key) {
  if (known_plugin_ids(supervisor).contains(key)) return;
  log::info(watcher_target, "forgetting a refused plugin folder's listing", {{"plugin", key}});
  publish_plugin_removed(supervisor, key);
}

// The refusal of a folder whose id another folder registered. The caller holds the registry lock.
bool refused_as_duplicate(SupervisorState& supervisor, const fs::path& folder, const std::string& label,
                          const std::string& id) {
  const auto existing = supervisor.registry.find(id);
  if (existing == supervisor.registry.end() || same_folder_path(existing->second.folder, folder)) return false;
  refuse_duplicate(supervisor, folder, label, id, existing->second.folder, supervisor.registry.contains(label));
  return true;
}

void refuse_manifest(SupervisorState& supervisor, const fs::path& folder, const ManifestReadError& error) {
  const std::string label = folder_label(folder);
  const std::string message = error.text();
  log::warn(supervisor_target, "plugin manifest rejected", {{"plugin", label}, {"error", message}});
  if (!label_names_known_plugin(supervisor, label)) publish_refusal(supervisor, label, label, message);
}

// The folder of the deactivated plugin `id`, if one is recorded.
std::optional<fs::path> deactivated_folder(SupervisorState& supervisor, const std::string& id) {
  std::lock_guard lock(supervisor.deactivated_mutex);
  const auto it = supervisor.deactivated.find(id);
  if (it == supervisor.deactivated.end()) return std::nullopt;
  return it->second.folder;
}

RunContext run_context(const SupervisorState& supervisor, const fs::path& folder, const LoadedPlugin& loaded) {
  RunContext context;
  context.plugin_dir = folder;
  context.manifest = loaded;
  context.data_root = supervisor.data_dir;
  context.options = supervisor.options;
  context.diagnostics = supervisor.malformed_input;
  context.events = supervisor.events;
  context.desktop = supervisor.services.desktop;
  context.settings = supervisor.settings;
  if (auto config = supervisor.config) context.language = [config] { return config->current_config().language; };
  context.load_locale = supervisor.services.load_locale;
  context.providers = supervisor.services.providers;
  context.registry = supervisor.sessions;
  context.python = supervisor.python;
  context.clock = supervisor.services.clock;
  return context;
}

}  // namespace

std::string folder_label(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();  // a trailing separator
  if (name.empty()) name = folder;
  return text::repair_utf8(name.native());
}

bool same_folder_path(const fs::path& a, const fs::path& b) {
  return path_components(a.native()) == path_components(b.native());
}

void record_deactivated(SupervisorState& supervisor, const fs::path& folder, const LoadedPlugin& loaded) {
  {
    std::lock_guard lock(supervisor.deactivated_mutex);
    supervisor.deactivated.insert_or_assign(loaded.id, DeactivatedPlugin{folder, loaded});
  }
  publish_plugin_event_detached(supervisor, plugin_event::Status{loaded.id, PluginStatus::deactivated, std::nullopt});
}

void start_plugin_folder(SupervisorState& supervisor, const fs::path& folder) {
  if (supervisor.shutdown_token.is_cancelled()) return;
  auto loaded = load_plugin_folder(folder);
  if (!loaded) return refuse_manifest(supervisor, folder, loaded.error());
  start_plugin(supervisor, folder, std::move(*loaded));
}

void forget_refused_folder(SupervisorState& supervisor, const std::string& label) {
  if (auto key = take_refusal(supervisor, label, {})) forget_refused_listing(supervisor, *key);
}

void start_plugin_folders(SupervisorState& supervisor, const std::vector<fs::path>& folders) {
  std::vector<std::expected<LoadedPlugin, ManifestReadError>> loaded;
  loaded.reserve(folders.size());
  std::map<std::string, std::vector<std::size_t>> declaring;  // id -> the folders that declare it
  for (std::size_t i = 0; i < folders.size(); ++i) {
    loaded.push_back(load_plugin_folder(folders[i]));
    if (loaded.back()) declaring[loaded.back()->id].push_back(i);
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (supervisor.shutdown_token.is_cancelled()) return;
    const fs::path& folder = folders[i];
    if (!loaded[i]) {
      refuse_manifest(supervisor, folder, loaded[i].error());
      continue;
    }
    const std::string id = loaded[i]->id;
    const auto& rivals = declaring[id];
    if (rivals.size() == 1) {
      start_plugin(supervisor, folder, std::move(*loaded[i]));
      continue;
    }
    // Of the folders that declare one id, the one named after it is the plugin, whatever the
    // others are named; without one, none is, so no copy wins by the way its name sorts.
    const std::string label = folder_label(folder);
    const bool label_known = declaring.contains(label) || label_names_known_plugin(supervisor, label);
    const auto named = std::ranges::find_if(rivals, [&](std::size_t j) { return folder_label(folders[j]) == id; });
    if (named == rivals.end()) {
      std::string others;
      for (std::size_t j : rivals)
        if (j != i) others += (others.empty() ? "" : ", ") + folders[j].string();
      const std::string message = "duplicate plugin id \"" + id + "\": also declared by " + others +
                                  ", and no folder is named after it; name the plugin's folder \"" + id +
                                  "\" and remove the other copies";
      log::warn(supervisor_target, "plugin rejected",
                {{"plugin", label}, {"error", message}, {"path", folder}, {"otherPaths", others}});
      if (!label_known) publish_refusal(supervisor, label, label, message);
    } else if (*named == i) {
      start_plugin(supervisor, folder, std::move(*loaded[i]));
    } else {
      refuse_duplicate(supervisor, folder, label, id, folders[*named], label_known);
    }
  }
}

void start_plugin(SupervisorState& supervisor, const fs::path& folder, LoadedPlugin loaded) {
  if (supervisor.shutdown_token.is_cancelled()) return;
  const std::string label = folder_label(folder);
  const std::string id = loaded.id;
  // Before anything else of the folder is looked at: a stray copy of a registered plugin's
  // folder must never speak for that plugin, nor take the place of a deactivated one's folder.
  {
    std::lock_guard lock(supervisor.registry_mutex);
    if (refused_as_duplicate(supervisor, folder, label, id)) return;
  }
  if (auto held = deactivated_folder(supervisor, id); held && !same_folder_path(*held, folder)) {
    refuse_duplicate(supervisor, folder, label, id, *held, label_names_known_plugin(supervisor, label));
    return;
  }
  if (auto missing = check_entry_file(folder, loaded)) {
    log::warn(supervisor_target, "plugin not started", {{"plugin", id}, {"error", *missing}});
    publish_refusal(supervisor, label, id, *missing);
    return;
  }
  if (auto stale = take_refusal(supervisor, label, id)) forget_refused_listing(supervisor, *stale);
  const auto deactivated_ids = supervisor.config ? supervisor.config->current_config().plugins_deactivated
                                                 : std::vector<std::string>{};
  if (std::find(deactivated_ids.begin(), deactivated_ids.end(), id) != deactivated_ids.end()) {
    log::debug(activation_target, "plugin is deactivated; not starting it", {{"plugin", id}, {"path", folder}});
    record_deactivated(supervisor, folder, loaded);
    return;
  }

  // An id registered here leaves the deactivated table, so an activation that comes later finds
  // nothing to start a second time (its folder change may have started it first).
  forget_deactivated_plugin(supervisor, id);
  if (supervisor.config) list_plugin_tiles(*supervisor.config, id, loaded.tiles);

  // Again under the lock that the registration takes: another folder may have registered the id
  // meanwhile.
  std::lock_guard lock(supervisor.registry_mutex);
  if (refused_as_duplicate(supervisor, folder, label, id)) return;
  if (supervisor.malformed_input && !loaded.diagnostics.empty()) supervisor.malformed_input->report_manifest(id, loaded.diagnostics);
  log::info(supervisor_target, "starting plugin", {{"plugin", id}, {"path", folder}});

  auto ends = ControlChannel::make(supervisor.executor, control_channel_capacity);
  auto run_on = supervisor.services.session_executor.value_or(supervisor.executor);
  auto task = runtime::spawn(run_on, run_plugin(run_context(supervisor, folder, loaded),
                                                             std::move(ends.receiver), supervisor.services.launch));
  supervisor.registry.insert_or_assign(id, RegisteredPlugin{folder, std::move(loaded), std::move(ends.senders[0]),
                                                            std::move(task)});
  if (!supervisor.registration_order.contains(id)) supervisor.registration_order.emplace(id, supervisor.next_registration++);
}

}  // namespace plivor::plugins
