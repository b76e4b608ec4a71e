// Start at login on an XDG desktop: the entry `plivor.desktop` in the user's autostart folder.
// Registered means the entry is a regular file that does not say `Hidden=true`; enabling writes
// it atomically with the running executable in `Exec`, disabling removes it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/autostart.hpp"

namespace plivor::app::platform::autostart {

inline constexpr std::string_view desktop_entry_name = "plivor.desktop";

// $XDG_CONFIG_HOME/autostart when that is an absolute path, else $HOME/.config/autostart; none
// when neither is set.
std::expected<std::filesystem::path, std::string> autostart_folder(const char* xdg_config_home, const char* home);

// One argument of `Exec` quoted by the Desktop Entry rules, then escaped as a key-file string:
// double quotes around it; `"`, `` ` ``, `$` and `\` behind a backslash; `%` doubled; then every
// backslash doubled and line breaks and tabs written as \n, \r, \t.
std::string quote_exec_argument(std::string_view argument);

// The whole entry for `executable`; an error when the path is not valid UTF-8 (a key file is).
std::expected<std::string, std::string> desktop_entry_text(const std::filesystem::path& executable);

// The running program, as the kernel names it.
std::expected<std::filesystem::path, std::string> running_executable();

class XdgAutostart final : public AutostartBackend {
 public:
  XdgAutostart(std::filesystem::path folder, std::filesystem::path executable);
  // The folder from this process's environment and the running executable.
  static std::expected<std::shared_ptr<XdgAutostart>, std::string> from_environment();

  std::expected<bool, std::string> is_registered() override;
  std::expected<void, std::string> set_registered(bool enabled) override;

  std::filesystem::path entry_path() const { return folder_ / desktop_entry_name; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path executable_;
};

// This desktop's backend; when it cannot be set up, one whose every operation fails with why,
// so the status shows the failure instead of the program stopping.
std::shared_ptr<AutostartBackend> desktop_autostart_backend();

// The folder that makes `executable` a development copy, which must not register at login: the
// nearest folder above it that holds a CMakeCache.txt (a build tree) or a CMakeLists.txt (a
// source checkout). None for an installed copy.
std::optional<std::filesystem::path> development_folder(const std::filesystem::path& executable);

// Start at login for the running program: unavailable when it runs from a development folder
// (said once in the log), else the first start over this desktop's backend.
std::shared_ptr<Autostart> desktop_autostart(MarkInitialized mark, EmitChanged emit);

}  // namespace plivor::app::platform::autostart
