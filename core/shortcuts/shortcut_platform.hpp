// The types the shortcuts area shares (installed applications, what to launch, where an icon
// comes from) and ShortcutPlatform, the interface through which the service reaches the
// system. Values are plain; a platform may be called from any thread without a lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/config/sections.hpp"
#include "core/shortcuts/shortcut_error.hpp"

namespace plivor::shortcuts {

// An installed application's identity: a desktop id, or the path of the file it was found as.
struct AppSource {
  enum class Kind { DesktopId, Path };
  Kind kind = Kind::DesktopId;
  std::string text;  // the id, or the path's bytes

  static AppSource desktop_id(std::string id) { return {Kind::DesktopId, std::move(id)}; }
  static AppSource path(std::string path) { return {Kind::Path, std::move(path)}; }
};

// What a desktop entry starts: its Exec line as written (key-file escapes decoded), its Name,
// its working folder and whether it needs a terminal.
struct DesktopEntryLaunch {
  std::string exec;
  std::string name;
  std::optional<std::string> working_dir;
  bool terminal = false;

  friend bool operator==(const DesktopEntryLaunch&, const DesktopEntryLaunch&) = default;
};
// Open a file or folder with its default application.
struct PathLaunch {
  std::string name;
  std::string target;

  friend bool operator==(const PathLaunch&, const PathLaunch&) = default;
};
struct SpecialLaunch {
  config::SpecialShortcut kind = config::SpecialShortcut::computer;

  friend bool operator==(const SpecialLaunch&, const SpecialLaunch&) = default;
};
using LaunchData = std::variant<DesktopEntryLaunch, PathLaunch, SpecialLaunch>;

// Names in the icon theme, best first.
struct ThemeIcon {
  std::vector<std::string> names;

  friend bool operator==(const ThemeIcon&, const ThemeIcon&) = default;
};
// The icon a file manager shows for this file; with `image`, the file is itself the icon image
// (an absolute Icon= of a desktop entry).
struct PathIcon {
  std::string path;
  bool image = false;

  friend bool operator==(const PathIcon&, const PathIcon&) = default;
};
struct SpecialIcon {
  config::SpecialShortcut kind = config::SpecialShortcut::computer;

  friend bool operator==(const SpecialIcon&, const SpecialIcon&) = default;
};
using IconSource = std::variant<ThemeIcon, PathIcon, SpecialIcon>;

struct InstalledApp {
  std::string name;
  AppSource source;
  std::optional<std::string> comment;
  LaunchData launch;
  std::optional<IconSource> icon;
};

// What the platform says about a pinned path or special item.
struct ShortcutTarget {
  std::string name;
  LaunchData launch;
  std::optional<IconSource> icon;
};

class ShortcutPlatform {
 public:
  virtual ~ShortcutPlatform() = default;

  // The installed applications in the platform's order.
  virtual std::expected<std::vector<InstalledApp>, ShortcutError> scan_apps() const = 0;
  // InvalidPath unless the path is absolute and leads to an existing file or folder. Runs on the
  // caller's thread.
  virtual std::expected<ShortcutTarget, ShortcutError> describe_path(const std::string& path) const = 0;
  // An icon as a data URL, or none.
  virtual std::expected<std::optional<std::string>, ShortcutError> native_icon(const IconSource& source) const = 0;
  virtual std::expected<void, ShortcutError> open(const LaunchData& launch) const = 0;
  // Runs on the caller's thread; cannot fail.
  virtual ShortcutTarget describe_special(config::SpecialShortcut kind) const = 0;
  // Opens an address that passed validate_external_url in the default browser
  // (open_in_default_browser on the shortcut worker).
  virtual std::expected<void, ShortcutError> open_url(const std::string& url) const = 0;
};

}  // namespace plivor::shortcuts
