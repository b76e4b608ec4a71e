/*
 * Walks the application folders in order and turns usable .desktop files into InstalledApp
 * records. discover_desktop_apps makes one Walk per folder; the walks share the ids, the output
 * and the entry budget, so precedence and the bound hold across the whole scan, while the visited
 * set starts afresh for each root. walk_folder descends and claims ids, then keep_entry reads,
 * filters and appends.
 */
#include "core/shortcuts/linux/desktop_discovery.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "core/files/read_file.hpp"
#include "core/files/xdg_dirs.hpp"
#include "core/logging/log.hpp"
#include "core/text/utf8.hpp"

namespace plivor::shortcuts {

namespace fs = std::filesystem;

namespace {

using logging::TextForm;

constexpr std::size_t desktop_entry_cap = 1024 * 1024;
// A bound on what one scan reads, whatever the folders hold.
constexpr std::size_t max_entries_per_scan = 200000;

struct Walk {
  std::string root;  // resolved, without a trailing "/"
  // Device and inode name a folder whatever path led to it, so a link to a folder above ends the
  // descent instead of looping.
  std::set<std::pair<dev_t, ino_t>> visited;
  std::set<std::string>& ids;
  std::vector<InstalledApp>& out;
  std::size_t& budget;
};

// Both paths must be resolved already. The separator test keeps siblings out: for the root
// /a/apps, /a/apps-old/x shares the prefix but has "-" where "/" is needed.
bool inside(const std::string& root, const std::string& resolved) {
  return resolved == root || (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                              (root == "/" || resolved[root.size()] == '/'));
}

std::optional<std::string> resolved_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out(real);
  std::free(real);
  return out;
}

// The names in a folder, sorted, so every scan walks in the same order; errno on failure.
std::expected<std::vector<std::string>, int> list_folder(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::unexpected(errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; clearing errno first tells the two
  // apart.
  errno = 0;
  while (dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir, which may change errno.
  const int failed = errno;
  ::closedir(d);
  if (failed != 0) return std::unexpected(failed);
  std::sort(names.begin(), names.end());
  return names;
}

void keep_entry(const std::string& path, std::string id, Walk& walk) {
  auto entry = read_desktop_entry(path);
  if (!entry) {
    logging::debug(discovery_log_target, "skipping a desktop entry that cannot be used", {{"path", path}, {"error", entry.error().text()}});
    return;
  }
  if (entry->no_display || entry->hidden) return;
  if (entry->try_exec) {
    // With PATH unset, a TryExec that is a bare name counts as not found and drops the entry.
    const char* search = std::getenv("PATH");
    if (!try_exec_found(*entry->try_exec, search ? search : "")) return;
  }
  walk.out.push_back(InstalledApp{*entry->name, AppSource::desktop_id(std::move(id)), entry->comment,
                                  desktop_entry_launch(*entry), desktop_entry_icon(*entry)});
}

// The errno when the folder itself cannot be listed.
int walk_folder(const std::string& dir, const std::string& prefix, Walk& walk) {
  auto names = list_folder(dir);
  if (!names) return names.error();
  for (const std::string& name : *names) {
    // Each listed name costs one, whatever its kind. At zero the walk ends as a success, keeping
    // what was found, and the folders still to come add nothing.
    if (walk.budget == 0) return 0;
    --walk.budget;
    const std::string path = dir + "/" + name;
    // lstat describes a link itself; for a link that passes the check, stat then overwrites st, so
    // the kind tests further down judge the target.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link is followed only while it stays inside the folder being walked.
      auto target = resolved_path(path);
      if (!target || !inside(walk.root, *target) || ::stat(path.c_str(), &st) != 0) {
        logging::debug(discovery_log_target, "skipping a link that leads out of the applications directory", {{"path", path}});
        continue;
      }
    }
    if (S_ISDIR(st.st_mode)) {
      if (!walk.visited.insert({st.st_dev, st.st_ino}).second) continue;
      // Folder names join the id with "-": kde/app.desktop below the root gets the id
      // kde-app.desktop. A nested folder that fails is logged and does not fail its parent.
      if (const int failed = walk_folder(path, prefix + name + "-", walk); failed != 0)
        logging::debug(discovery_log_target, "cannot read a nested applications directory",
                       {{"path", path}, {"error", TextForm{std::strerror(failed)}}});
      continue;
    }
    // ".desktop" has 8 characters, so a file with just that name is skipped.
    if (!S_ISREG(st.st_mode) || name.size() <= 8 || !name.ends_with(".desktop")) continue;
    std::string id = prefix + name;
    if (!text::is_valid_utf8(id)) continue;
    // The id is claimed before the file is read, so an entry that proves unusable also shadows one
    // with the same id in a later folder.
    if (!walk.ids.insert(id).second) continue;
    keep_entry(path, std::move(id), walk);
  }
  return 0;
}

}  // namespace

std::vector<fs::path> application_folders(const std::function<const char*(const char*)>& env) {
  std::vector<fs::path> folders;
  const char* data_home = env("XDG_DATA_HOME");
  const char* home = env("HOME");
  // A relative XDG_DATA_HOME counts as unset. The user's folder goes first, so its entries win
  // over the system's with the same id.
  if (data_home != nullptr && data_home[0] == '/') folders.push_back(fs::path(data_home) / "applications");
  else if (home != nullptr && home[0] == '/') folders.push_back(fs::path(home) / ".local" / "share" / "applications");
  for (const fs::path& dir : files::xdg_data_dirs(env)) folders.push_back(dir / "applications");
  return folders;
}

std::expected<DesktopEntryFile, ShortcutError> read_desktop_entry(const std::string& path) {
  auto bytes = files::read_file(path, desktop_entry_cap);
  if (!bytes) return std::unexpected(ShortcutError::read_failed(path, bytes.error().message()));
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(ShortcutError::not_launchable(path));
  DesktopEntryFile entry = parse_desktop_entry(*bytes);
  if (!is_launchable_entry(entry)) return std::unexpected(ShortcutError::not_launchable(path));
  return entry;
}

bool try_exec_found(std::string_view try_exec, std::string_view search_path) {
  auto executable = [](const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
  };
  if (try_exec.empty()) return false;
  // A name with a slash is not searched for: it must be absolute, so "bin/tool" is refused.
  if (try_exec.find('/') != std::string_view::npos) return try_exec.front() == '/' && executable(std::string(try_exec));
  // The last entry has no colon after it: end becomes the size and start then passes it, which
  // ends the loop.
  for (std::size_t start = 0; start <= search_path.size();) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view dir = search_path.substr(start, end - start);
    // An empty entry must never mean the working folder.
    if (!dir.empty() && executable(std::string(dir) + "/" + std::string(try_exec))) return true;
    start = end + 1;
  }
  return false;
}

LaunchData desktop_entry_launch(const DesktopEntryFile& entry) {
  std::optional<std::string> dir;
  if (entry.path && !entry.path->empty()) dir = entry.path;
  return DesktopEntryLaunch{entry.exec.value_or(""), entry.name.value_or(""), std::move(dir), entry.terminal};
}

std::optional<IconSource> desktop_entry_icon(const DesktopEntryFile& entry) {
  if (!entry.icon || entry.icon->empty()) return std::nullopt;
  // An absolute path is marked as an image file to be read itself; other text is a name to look up
  // in the icon theme.
  if (entry.icon->front() == '/') return PathIcon{*entry.icon, true};
  return ThemeIcon{{*entry.icon}};
}

std::vector<InstalledApp> discover_desktop_apps(std::span<const fs::path> folders) {
  std::vector<InstalledApp> out;
  std::set<std::string> ids;
  std::size_t budget = max_entries_per_scan;
  for (const fs::path& folder : folders) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
      // A path that does not exist or runs through a plain file is an ordinary case and gets no
      // warning.
      if (errno != ENOENT && errno != ENOTDIR)
        logging::warn(discovery_log_target, "applications directory cannot be read; app search may be incomplete",
                      {{"path", folder}, {"error", TextForm{std::strerror(errno)}}});
      continue;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    auto root = resolved_path(folder.string());
    // realpath's errno must be read here, before another call can replace it.
    int failed = root ? 0 : errno;
    if (root) {
      Walk walk{*root, {}, ids, out, budget};
      // The root is entered first, so a link from below back to it is not walked a second time.
      walk.visited.insert({st.st_dev, st.st_ino});
      failed = walk_folder(*root, "", walk);
    }
    if (failed != 0)
      logging::warn(discovery_log_target, "applications directory cannot be read; app search may be incomplete",
                    {{"path", folder}, {"error", TextForm{std::strerror(failed)}}});
  }
  return out;
}

}  // namespace plivor::shortcuts
