// The shortcut worker: one thread, "plivor-shortcuts", that does all of the shortcut area's work
// with the system (the application scan, icons, opening items and addresses), one request at a
// time in the order they were sent. Its handle is the ShortcutPlatform the service holds: four
// operations travel to the thread and wait for its one reply, describe_path and describe_special
// answer on the caller's thread. When the thread is gone every travelling operation fails with
// the worker-lost Io error of its action; the thread ends once the last handle is released and
// the queue is drained.
//
// Threads: the handle's operations from any thread at once, without a lock; they block the caller
// until the reply, so callers on the task runtime call them from its blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/providers/worker_channel.hpp"
#include "core/providers/worker_thread.hpp"
#include "core/shortcuts/shortcut_platform.hpp"

namespace plivor::shortcuts {

inline constexpr const char* shortcut_worker_thread_name = "plivor-shortcuts";

// The actions named by the worker-lost errors.
inline constexpr std::string_view scan_action = "scan the installed applications";
inline constexpr std::string_view icon_action = "extract a shortcut icon";
inline constexpr std::string_view open_action = "open a shortcut";
inline constexpr std::string_view browser_action = "open the default browser";

template <class T>
using WorkerReply = typename providers::WorkerChannel<std::expected<T, ShortcutError>>::Sender;

// One request; each carries the sending end of its own reply and owns its data.
struct ScanStartMenu {
  WorkerReply<std::vector<InstalledApp>> reply;
};
struct ExtractIcon {
  WorkerReply<std::optional<std::string>> reply;
  IconSource source;
};
struct OpenItem {
  WorkerReply<void> reply;
  LaunchData launch;
};
struct OpenInBrowser {
  WorkerReply<void> reply;
  std::string url;
};
using ShortcutWorkerRequest = std::variant<ScanStartMenu, ExtractIcon, OpenItem, OpenInBrowser>;

// What the worker thread runs for each request; made, used and dropped on that thread. An
// exception out of a handler ends the worker, as a lost worker.
class ShortcutWorkerHandler {
 public:
  virtual ~ShortcutWorkerHandler() = default;
  virtual std::expected<std::vector<InstalledApp>, ShortcutError> scan() = 0;
  virtual std::expected<std::optional<std::string>, ShortcutError> extract_icon(const IconSource& source) = 0;
  virtual std::expected<void, ShortcutError> open_item(const LaunchData& launch) = 0;
  virtual std::expected<void, ShortcutError> open_in_browser(const std::string& url) = 0;
  // Programs it started that have not ended yet: while there are any, the loop wakes every
  // half second between requests to reap them.
  virtual bool has_children() const { return false; }
  virtual void reap_children() {}
};

struct ShortcutWorkerSetup {
  // Runs first on the worker thread; its error is the start report.
  std::function<std::expected<std::unique_ptr<ShortcutWorkerHandler>, std::string>()> make_handler;
  std::function<std::expected<ShortcutTarget, ShortcutError>(const std::string&)> describe_path;
  std::function<ShortcutTarget(config::SpecialShortcut)> describe_special;
  providers::ThreadStarter start_thread = providers::start_detached_thread;
};

// Starts the thread and waits for its start report: the handle, or the error that stopped it
// ("the shortcut worker stopped during startup" when it ended without a report).
std::expected<std::shared_ptr<ShortcutPlatform>, std::string> start_shortcut_worker_with(ShortcutWorkerSetup setup);

// The worker of this system (linux/): XDG application folders, desktop-entry launches, xdg-open.
std::expected<std::shared_ptr<ShortcutPlatform>, std::string> start_shortcut_worker(
    const std::filesystem::path& icon_cache_dir);

}  // namespace plivor::shortcuts
