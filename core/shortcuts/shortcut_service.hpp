// The shared owner of the installed applications and the platform: the application list
// (scanned once, sorted, searched), the lookup of one application, building a pinned entry from
// a pin request and launching a pinned entry. Created once at start-up and held by the
// application state for the whole run.
//
// Threads: every member from any thread. The application lock is held across the one scan, so
// concurrent first callers wait for it and share its list. Members that reach the platform
// block until it answers: on the task runtime, call them from the blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/shortcuts/icon_memo.hpp"
#include "core/shortcuts/pins.hpp"
#include "core/shortcuts/shortcut_platform.hpp"

namespace plivor::shortcuts {

inline constexpr std::string_view service_log_target = "plivor_core::shortcuts::service";

// By the full lower-case name as UTF-8 bytes, then by the source's text.
bool compare_installed_apps(const InstalledApp& a, const InstalledApp& b);

// Equal desktop ids are the same text; paths compare component by component, with `\` and `/`
// both separators, repeated separators and "." components not counting, and a drive letter in
// either case. Sources of different kinds are never equal.
bool app_sources_eq(const AppSource& a, const AppSource& b);

// {"desktopId" | "path", "name", "comment"?}; fails when a path is not UTF-8.
std::expected<nlohmann::ordered_json, std::string> installed_app_json(const InstalledApp& app);

// A pin request as the commands and tools decode it.
struct PinRequest {
  std::optional<std::string> desktop_id;
  std::optional<std::string> path;
  std::optional<std::string> url;
  std::optional<SpecialShortcut> special;
  std::optional<std::string> label;
  bool separator = false;
};

class ShortcutService {
 public:
  ShortcutService(std::shared_ptr<const ShortcutPlatform> platform, std::filesystem::path icon_cache_dir);

  const ShortcutPlatform& platform() const { return *platform_; }
  const std::filesystem::path& icon_cache_dir() const { return icon_cache_dir_; }
  // The native icons remembered for this run (shortcut_views.hpp).
  IconMemo& icon_memo() const { return icon_memo_; }

  // The shared, sorted list; a failed scan is not kept, so the next call scans again.
  std::expected<std::shared_ptr<const std::vector<InstalledApp>>, ShortcutError> scan_installed_apps() const;
  // Copies of the applications whose lower-case name or comment holds the trimmed, lower-cased
  // query, in list order; an empty query matches all.
  std::expected<std::vector<InstalledApp>, ShortcutError> search_installed_apps(std::string_view query) const;
  std::expected<std::optional<InstalledApp>, ShortcutError> find_installed_app(const AppSource& source) const;

  // A new entry with its id and every member as requested; nothing is stored.
  std::expected<ShortcutEntry, ShortcutError> build_pinned_shortcut(const PinRequest& request) const;
  std::expected<void, ShortcutError> launch_pinned_shortcut(const ShortcutEntry& entry) const;
  // A link the windows open: the address check, then the default browser through the worker.
  // Blocks until the worker answers.
  std::expected<void, ShortcutError> open_external_url(const std::string& url) const;

 private:
  std::shared_ptr<const ShortcutPlatform> platform_;
  std::filesystem::path icon_cache_dir_;
  mutable std::mutex apps_mutex_;  // the application lock
  mutable std::shared_ptr<const std::vector<InstalledApp>> apps_;
  mutable IconMemo icon_memo_;
};

using ShortcutServiceHandle = std::shared_ptr<ShortcutService>;

// The start-up step: the worker with the icon cache folder of the data folder, then the service
// over it. A worker that cannot start is "failed to start the shortcut worker: <cause>",
// which ends the start.
std::expected<ShortcutServiceHandle, std::string> start_shortcut_service(const std::filesystem::path& data_dir);

}  // namespace plivor::shortcuts
