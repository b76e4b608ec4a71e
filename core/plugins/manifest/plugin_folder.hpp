// A plugin folder: its manifest plus the folder icon as a data URL.
#pragma once

#include <expected>
#include <filesystem>

#include "core/plugins/manifest/manifest.hpp"

namespace plivor::plugins {

// Reads files synchronously and keeps no state; icon problems only add diagnostics.
std::expected<PluginManifest, ManifestReadError> load_plugin_folder(const std::filesystem::path& folder);

}  // namespace plivor::plugins
