// The installed applications of a freedesktop system: the desktop entries of the XDG application
// folders, walked without following a link out of a folder and without loops.
//
// Threads: the shortcut worker's (any thread in tests).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/shortcuts/desktop_entry.hpp"
#include "core/shortcuts/shortcut_platform.hpp"

namespace plivor::shortcuts {

inline constexpr std::string_view discovery_log_target = "plivor_core::platform::shortcuts::windows_discovery";

// $XDG_DATA_HOME/applications (default ~/.local/share), then applications/ of each absolute
// entry of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::filesystem::path> application_folders(const std::function<const char*(const char*)>& env);

// Reads one desktop entry file (a regular file of at most 1 MiB, UTF-8): ReadFailed when it
// cannot be read, NotLaunchable when it is no launchable application entry.
std::expected<DesktopEntryFile, ShortcutError> read_desktop_entry(const std::string& path);

// A TryExec names an executable: an absolute path, or a name found on `search_path`.
bool try_exec_found(std::string_view try_exec, std::string_view search_path);

// The launch data and icon of a launchable entry.
LaunchData desktop_entry_launch(const DesktopEntryFile& entry);
std::optional<IconSource> desktop_entry_icon(const DesktopEntryFile& entry);

// Every kept entry of the folders in their order; the first folder holding an id decides it,
// also when its entry is hidden. A missing folder is skipped, one that cannot be listed logs a
// warning; the scan itself never fails.
std::vector<InstalledApp> discover_desktop_apps(std::span<const std::filesystem::path> folders);

}  // namespace plivor::shortcuts
