// A scripted ShortcutPlatform: the apps a scan answers, the paths that exist, and a record of
// what was opened.
#pragma once

#include <mutex>

#include "core/shortcuts/shortcut_platform.hpp"

namespace plivor::shortcuts::testing {

// Answers the ShortcutPlatform operations at once on the caller's thread, from public fields that
// a test fills beforehand and reads afterwards. The operations are const, so the counter and the
// two records are mutable. No lock guards them: calls must not overlap each other or the test's
// reads. Opening always succeeds and is only recorded, in call order.
class FakePlatform final : public ShortcutPlatform {
 public:
  std::vector<InstalledApp> apps;
  std::optional<ShortcutError> scan_error;
  std::vector<std::string> existing_paths;
  mutable int scans = 0;
  mutable std::vector<LaunchData> opened;
  mutable std::vector<std::string> opened_urls;

  std::expected<std::vector<InstalledApp>, ShortcutError> scan_apps() const override {
    // Counted before the error is looked at, so a failed scan counts too.
    ++scans;
    if (scan_error) return std::unexpected(*scan_error);
    return apps;
  }
  std::expected<ShortcutTarget, ShortcutError> describe_path(const std::string& path) const override {
    for (const auto& p : existing_paths) {
      // Paths match by exact text and the disk is not asked: "/a/" is unknown when only "/a" is
      // listed.
      if (p == path) return ShortcutTarget{"name of " + path, PathLaunch{"name of " + path, path}, PathIcon{path}};
    }
    return std::unexpected(ShortcutError::invalid_path(path));
  }
  std::expected<std::optional<std::string>, ShortcutError> native_icon(const IconSource&) const override {
    // Success with an empty inside: the item has no icon, which is not an error.
    return std::optional<std::string>();
  }
  std::expected<void, ShortcutError> open(const LaunchData& launch) const override {
    opened.push_back(launch);
    return {};
  }
  ShortcutTarget describe_special(config::SpecialShortcut kind) const override {
    return ShortcutTarget{kind == config::SpecialShortcut::computer ? "Home" : "Trash", SpecialLaunch{kind}, SpecialIcon{kind}};
  }
  std::expected<void, ShortcutError> open_url(const std::string& url) const override {
    // Recorded as it comes, with no check of the address.
    opened_urls.push_back(url);
    return {};
  }
};

// The name is copied rather than moved because it is used three times: app("A", ...) also gets the
// Exec text "run A" and the launch name "A".
inline InstalledApp app(std::string name, AppSource source, std::optional<std::string> comment = std::nullopt) {
  return InstalledApp{name, std::move(source), std::move(comment), DesktopEntryLaunch{"run " + name, name, std::nullopt, false},
                      ThemeIcon{{"icon"}}};
}

}  // namespace plivor::shortcuts::testing
