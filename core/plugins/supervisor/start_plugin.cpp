#include "core/plugins/supervisor/start_plugin.hpp"

#include <algorithm>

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

void publish_refusal(const SupervisorState& supervisor, std::string plugin_id, std::string message) {
  publish_plugin_event_detached(supervisor,
                                plugin_event::Status{std::move(plugin_id), PluginStatus::failed, std::move(message)});
}

// Refuses a folder whose id another folder holds, under the folder's own label: the plugin of
// that id keeps its status and tile.
void refuse_duplicate(const SupervisorState& supervisor, const fs::path& folder, const std::string& label,
                      const std::string& id, const fs::path& holder, bool label_known) {
  const std::string message = "duplicate plugin id \"" + id + "\": already provided by " + holder.string();
  log::warn(supervisor_target, "plugin rejected",
            {{"plugin", label}, {"error", message}, {"path", folder}, {"registeredPath", holder}});
  if (!label_known) publish_refusal(supervisor, label, message);
}

// The refusal of a folder whose id another folder registered. The caller holds the registry lock.
bool refused_as_duplicate(SupervisorState& supervisor, const fs::path& folder, const std::string& label,
                          const std::string& id) {
  const auto existing = supervisor.registry.find(id);
  if (existing == supervisor.registry.end() || same_folder_path(existing->second.folder, folder)) return false;
  refuse_duplicate(supervisor, folder, label, id, existing->second.folder, supervisor.registry.contains(label));
  return true;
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
  const std::string label = folder_label(folder);
  auto loaded = load_plugin_folder(folder);
  if (!loaded) {
    const std::string message = loaded.error().text();
    log::warn(supervisor_target, "plugin manifest rejected", {{"plugin", label}, {"error", message}});
    if (!label_names_known_plugin(supervisor, label)) publish_refusal(supervisor, label, message);
    return;
  }
  start_plugin(supervisor, folder, std::move(*loaded));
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
    publish_refusal(supervisor, id, *missing);
    return;
  }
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
