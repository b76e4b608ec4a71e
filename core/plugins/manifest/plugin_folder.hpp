// A plugin folder: its manifest plus the folder icon as a data URL.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/plugins/manifest/manifest.hpp"

namespace plivor::plugins {

// The bytes of a `plivor.json` as the folder reader takes them: within the manifest cap, valid
// UTF-8, then parsed; the errors name `manifest_path`. Reads nothing.
std::expected<PluginManifest, ManifestReadError> parse_manifest_file_text(std::string_view text,
                                                                          const std::filesystem::path& manifest_path);

// Reads files synchronously and keeps no state; icon problems only add diagnostics.
std::expected<PluginManifest, ManifestReadError> load_plugin_folder(const std::filesystem::path& folder);

// Nothing when a python manifest's entry names a regular file inside the folder, checked on
// the resolved path (a link that leaves the folder does not count), else the message to show.
// Other runtimes pass.
std::optional<std::string> check_entry_file(const std::filesystem::path& folder, const PluginManifest& manifest);

}  // namespace plivor::plugins
