// Starting one plugin: from its folder, or from a folder the caller has read already. A start
// refuses a folder that does not load, a python plugin without its entry script and an id
// registered from another folder; records a plugin listed in `pluginsDeactivated`; and otherwise
// registers it and spawns its lifecycle task, which publishes Added and then `starting`.
//
// Threads: synchronous, on a thread of the task runtime (they spawn tasks). Once shutdown has
// begun they do nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/plugins/manifest/plugin_folder.hpp"  // check_entry_file
#include "core/plugins/supervisor/supervisor_state.hpp"

namespace plivor::plugins {

void start_plugin_folder(SupervisorState& supervisor, const std::filesystem::path& folder);
void start_plugin(SupervisorState& supervisor, const std::filesystem::path& folder, LoadedPlugin loaded);
// The scan at start: each folder as start_plugin_folder takes it, except that of folders whose
// manifests declare one id, the folder named after the id is the plugin and the others are
// refused under their own labels; where none is named after it, all of them are refused.
void start_plugin_folders(SupervisorState& supervisor, const std::vector<std::filesystem::path>& folders);

// A refused folder that is gone (or no longer holds a manifest): the failed listing its refusal
// made goes, unless a plugin or another refused folder goes by that name.
void forget_refused_folder(SupervisorState& supervisor, const std::string& label);

// Stores the plugin in the deactivated table (replacing an older record) and announces it.
void record_deactivated(SupervisorState& supervisor, const std::filesystem::path& folder, const LoadedPlugin& loaded);

// The folder's last component as text (invalid bytes replaced), or the whole path without one.
std::string folder_label(const std::filesystem::path& folder);

// Paths compared component by component: "/" and "\" separate alike, empty and "." components
// do not count, letter case does.
bool same_folder_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace plivor::plugins
