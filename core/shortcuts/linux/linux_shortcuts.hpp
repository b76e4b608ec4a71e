// The shortcut platform of a freedesktop system, as the worker runs it: discovery of desktop
// entries, desktop-entry launches without a shell, files, folders and the home folder through
// xdg-open, the trash through GIO's default handler, native icons from the icon theme.
//
// Threads: the describers on any thread; the handler on the shortcut worker only.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shortcuts/linux/xdg_open.hpp"
#include "core/shortcuts/native_icon.hpp"
#include "core/shortcuts/shortcut_worker.hpp"

namespace plivor::shortcuts {

// InvalidPath unless the path is absolute and leads to a regular file or a folder. A .desktop
// file is read as a desktop entry (ReadFailed, NotLaunchable) and launched as one.
std::expected<ShortcutTarget, ShortcutError> describe_linux_path(const std::string& path);
// "Home" and "Trash".
ShortcutTarget describe_linux_special(config::SpecialShortcut kind);

// The terminal a Terminal=true entry runs in: x-terminal-emulator where the system's alternatives
// provide it, else the first of a short list of terminals found on `search_path`; the program and
// the option that takes the command's own arguments after it ("-e", "--" or "-x"; none for
// terminals that take them as they are). None when no terminal is installed.
std::optional<std::vector<std::string>> find_terminal(std::string_view search_path);

// Starts a desktop entry (Terminal=true inside the terminal, the command's arguments handed over
// one by one): TerminalApp when no terminal is installed, EmptyExec when nothing is left of Exec,
// LaunchFailed when the program cannot start.
std::expected<void, ShortcutError> launch_desktop_entry(const DesktopEntryLaunch& launch, ChildReaper& reaper);

class LinuxShortcutHandler final : public ShortcutWorkerHandler {
 public:
  // The application folders are read from the environment at every scan.
  explicit LinuxShortcutHandler(std::filesystem::path icon_cache_dir) : icon_cache_dir_(std::move(icon_cache_dir)) {}

  std::expected<std::vector<InstalledApp>, ShortcutError> scan() override;
  std::expected<std::optional<std::string>, ShortcutError> extract_icon(const IconSource& source) override;
  std::expected<void, ShortcutError> open_item(const LaunchData& launch) override;
  std::expected<void, ShortcutError> open_in_browser(const std::string& url) override;
  bool has_children() const override { return !reaper_.empty(); }
  void reap_children() override { reaper_.reap(); }

 private:
  std::filesystem::path icon_cache_dir_;
  std::unique_ptr<IconRenderer> renderer_;
  ChildReaper reaper_;
};

}  // namespace plivor::shortcuts
