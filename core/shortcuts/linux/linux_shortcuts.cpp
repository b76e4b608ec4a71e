/*
 * Describes, scans for and opens shortcuts on Linux. The describe functions turn a path or a
 * special kind into a ShortcutTarget, whose launch data has one of the forms open_item accepts: a
 * desktop entry is spawned directly, a path and the home folder go through xdg-open, and the trash
 * goes through GIO. start_shortcut_worker hands the describe functions and a handler factory to
 * the shared worker. The handler's one reaper takes part in each launch except the trash.
 */
#include "core/shortcuts/linux/linux_shortcuts.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gio/gio.h>

#include "core/environment/own_variables.hpp"
#include "core/logging/log.hpp"
#include "core/shortcuts/linux/desktop_discovery.hpp"
#include "core/shortcuts/linux/icon_theme.hpp"
#include "core/text/utf8.hpp"

namespace plivor::shortcuts {

namespace {

constexpr std::string_view open_log_target = "plivor_core::platform::shortcuts::windows";

// The final name with trailing separators and "." steps ignored; none for the root or a
// trailing "..".
std::optional<std::string_view> final_name(std::string_view path) {
  // Stripping one ending can uncover the other, hence the loop: "/a/b/./" becomes "/a/b/.", then
  // "/a/b", and the name is "b". "/." shrinks to nothing and has no name.
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  return name;
}

// A file's name less the text from its last "."; a name whose only "." leads keeps it whole.
std::string_view stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string home_folder() {
  // A relative or missing HOME is passed over for the user database, and "/" is the last resort,
  // so there is always a folder to open.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

std::string_view special_log_name(config::SpecialShortcut kind) {
  return kind == config::SpecialShortcut::computer ? "Computer" : "Trash";
}

std::expected<void, ShortcutError> open_trash() {
  GError* error = nullptr;
  GAppLaunchContext* context = g_app_launch_context_new();
  // The names are removed from the launched program's environment through the context; this
  // process keeps its own variables.
  for (const std::string& name : environment::own_names()) g_app_launch_context_unsetenv(context, name.c_str());
  const bool opened = g_app_info_launch_default_for_uri("trash:///", context, &error);
  g_object_unref(context);
  if (opened) return {};
  std::string cause = error != nullptr && error->message != nullptr ? error->message : "the trash cannot be opened";
  if (error != nullptr) g_error_free(error);
  return std::unexpected(ShortcutError::io(std::string(shell_open_action), std::move(cause)));
}

}  // namespace

std::expected<ShortcutTarget, ShortcutError> describe_linux_path(const std::string& path) {
  // stat follows links, so a link is judged by its target. Pipes, sockets and devices are refused
  // along with paths that do not exist.
  struct stat st {};
  // A NUL would end the path the system reads where the text goes on: another file.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    return std::unexpected(ShortcutError::invalid_path(path));
  const auto name = final_name(path);
  if (S_ISREG(st.st_mode) && name && name->size() > 8 && name->ends_with(".desktop")) {
    auto entry = read_desktop_entry(path);
    // A .desktop file that cannot be used is an error; it does not fall back to a plain path
    // shortcut.
    if (!entry) return std::unexpected(std::move(entry.error()));
    return ShortcutTarget{*entry->name, desktop_entry_launch(*entry), desktop_entry_icon(*entry)};
  }
  // A folder keeps its full name, so "my.app" stays whole, while the file "notes.txt" shows as
  // "notes". A path without a final name, such as "/", is shown as it is.
  std::string shown = text::repair_utf8(!name ? std::string_view(path) : S_ISDIR(st.st_mode) ? *name : stem(*name));
  // Only the shown name is repaired; the launch and the icon keep the path's own bytes, or they
  // could miss the file.
  return ShortcutTarget{shown, PathLaunch{shown, path}, PathIcon{path}};
}

ShortcutTarget describe_linux_special(config::SpecialShortcut kind) {
  const bool computer = kind == config::SpecialShortcut::computer;
  return ShortcutTarget{computer ? "Home" : "Trash", SpecialLaunch{kind}, SpecialIcon{kind}};
}

std::optional<std::vector<std::string>> find_terminal(std::string_view search_path) {
  // Each terminal with the option after which it takes a command as separate arguments.
  static constexpr std::pair<std::string_view, std::string_view> terminals[] = {
      {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"}, {"xfce4-terminal", "-x"},
      {"mate-terminal", "-x"},      {"alacritty", "-e"},       {"kitty", ""},     {"foot", ""},
      {"xterm", "-e"},
  };
  // The first terminal found wins, so the table's order is the order of preference. An empty
  // option means the command follows the program's name directly.
  for (const auto& [program, option] : terminals) {
    if (!try_exec_found(program, search_path)) continue;
    std::vector<std::string> lead{std::string(program)};
    if (!option.empty()) lead.emplace_back(option);
    return lead;
  }
  return std::nullopt;
}

std::expected<void, ShortcutError> launch_desktop_entry(const DesktopEntryLaunch& launch, ChildReaper& reaper) {
  auto argv = exec_arguments(launch.exec);
  // Text that cannot be split into arguments and text that yields none give the same error, and
  // front() below relies on at least one argument.
  if (!argv || argv->empty()) return std::unexpected(ShortcutError::empty_exec(launch.name));
  if (launch.terminal) {
    const char* search = std::getenv("PATH");
    auto terminal = find_terminal(search != nullptr ? search : "");
    if (!terminal) return std::unexpected(ShortcutError::terminal_app(launch.name));
    // The terminal goes in front of the command: with xterm found, top -d 5 becomes xterm -e top
    // -d 5.
    argv->insert(argv->begin(), terminal->begin(), terminal->end());
  }
  auto pid = spawn_program(*argv, launch.working_dir);
  // front() is the program really started, so for a terminal entry both this error and the log
  // line name the terminal. The spawn's error is an errno value.
  if (!pid) return std::unexpected(ShortcutError::launch_failed(argv->front(), std::strerror(pid.error())));
  // An exited child stays a zombie until someone waits for it, so each started pid must reach the
  // reaper.
  reaper.add(*pid);
  logging::info(open_log_target, "launched desktop entry", {{"item", launch.name}, {"program", argv->front()}});
  return {};
}

std::expected<std::vector<InstalledApp>, ShortcutError> LinuxShortcutHandler::scan() {
  // The environment is read anew for each scan, unlike the icon theme's, which is fixed once the
  // renderer exists.
  const auto folders = application_folders([](const char* name) { return std::getenv(name); });
  return discover_desktop_apps(folders);
}

std::expected<std::optional<std::string>, ShortcutError> LinuxShortcutHandler::extract_icon(const IconSource& source) {
  // Made on first use, on this thread: the icon theme's folders are those of the environment then.
  if (!renderer_) renderer_ = make_icon_theme_renderer([](const char* name) { return std::getenv(name); });
  return extract_native_icon(source, icon_cache_dir_, *renderer_);
}

std::expected<void, ShortcutError> LinuxShortcutHandler::open_item(const LaunchData& launch) {
  if (const auto* entry = std::get_if<DesktopEntryLaunch>(&launch)) return launch_desktop_entry(*entry, reaper_);
  if (const auto* item = std::get_if<PathLaunch>(&launch)) {
    auto opened = run_xdg_open(item->target, reaper_);
    if (opened) logging::info(open_log_target, "opened shortcut target", {{"item", item->name}, {"path", item->target}});
    return opened;
  }
  // std::get throws for any other form, so a new kind of launch data needs its own branch before
  // this line.
  const auto kind = std::get<SpecialLaunch>(launch).kind;
  auto opened = kind == config::SpecialShortcut::computer ? run_xdg_open(home_folder(), reaper_) : open_trash();
  if (opened) logging::info(open_log_target, "opened special shortcut", {{"special", special_log_name(kind)}});
  return opened;
}

std::expected<void, ShortcutError> LinuxShortcutHandler::open_in_browser(const std::string& url) {
  return open_in_default_browser(url, reaper_);
}

std::expected<std::shared_ptr<ShortcutPlatform>, std::string> start_shortcut_worker(const std::filesystem::path& icon_cache_dir) {
  ShortcutWorkerSetup setup;
  // The folder is captured by copy, because the factory may run after the caller's reference has
  // ended.
  setup.make_handler = [icon_cache_dir]() -> std::expected<std::unique_ptr<ShortcutWorkerHandler>, std::string> {
    return std::make_unique<LinuxShortcutHandler>(icon_cache_dir);
  };
  setup.describe_path = describe_linux_path;
  setup.describe_special = describe_linux_special;
  return start_shortcut_worker_with(std::move(setup));
}

}  // namespace plivor::shortcuts
