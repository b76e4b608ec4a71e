// The path rules of the theme file commands: a path the user typed made absolute (`~` is the
// home folder, the data folder's parent), the theme export folder, the names a theme copy may
// have, and the theme copy write. Any thread; only the copy write touches the disk.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace plivor::app::commands {

// A theme copy is at most this many UTF-8 bytes.
inline constexpr std::size_t theme_copy_max_bytes = 524288;

// Trimmed; `~` alone and a leading `~/` stand for the home folder; the result must begin with "/".
std::expected<std::filesystem::path, std::string> expand_user_path(const std::filesystem::path& data_dir,
                                                                   std::string_view text);

// Blank: `themes/export` in the data folder; else expand_user_path, its message after "themeExportDir: ".
std::expected<std::filesystem::path, std::string> resolve_theme_export_dir(const std::filesystem::path& data_dir,
                                                                           std::string_view configured);

// The text as it stands: an absolute path whose file name has the extension "json" in any case.
std::expected<std::filesystem::path, std::string> check_theme_file_name(std::string_view text);

// Refused: a place inside the data folder other than its `themes` folder, links and ".." resolved
// (the configuration, receipts and plugins there are plivor's own).
std::expected<void, std::string> check_outside_data_folder(const std::filesystem::path& data_dir,
                                                           const std::filesystem::path& target);

// The name, the place, the size, the strict parse and "not a theme document" checked in that
// order, then the text received written byte for byte, atomically, under the theme I/O lock.
std::expected<void, std::string> write_theme_copy_file(const std::filesystem::path& data_dir, std::string_view path,
                                                       std::string_view document);

}  // namespace plivor::app::commands
