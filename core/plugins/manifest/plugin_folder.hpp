// A plugin folder: its manifest plus the folder icon as a data URL.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/plugins/manifest/manifest.hpp"

namespace plivor::plugins {

// Reads files synchronously and keeps no state; icon problems only add diagnostics.
std::expected<PluginManifest, ManifestReadError> load_plugin_folder(const std::filesystem::path& folder);

// Nothing when a python manifest's entry names a regular file inside the folder, checked on
// the resolved path (a link that leaves the folder does not count), else the message to show.
// Other runtimes pass.
std::optional<std::string> check_entry_file(const std::filesystem::path& folder, const PluginManifest& manifest);

}  // namespace plivor::plugins
