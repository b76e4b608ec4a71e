// The theme file commands of the settings window: the export folder, theme copies, saving the
// current look, import, the document of a theme, export into the export folder, and delete.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/commands/dispatcher.hpp"

namespace plivor::app::commands {

// Writes the theme's whole document into the folder (made with its parents) as `<name>.json`,
// else `<name>-2.json`, `-3` and on: each candidate is created exclusively and never through a
// link, so nothing there is ever overwritten. The written file's path. Under the theme I/O lock.
std::expected<std::filesystem::path, std::string> export_theme_file(const std::filesystem::path& data_dir,
                                                                    std::string_view name,
                                                                    const std::filesystem::path& folder);

// get_theme_export_dir, write_theme_copy, save_custom_theme, save_theme_copy, import_theme,
// theme_file_document, export_theme and delete_theme, over AppState (`state`).
void bind_theme_file_commands(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
