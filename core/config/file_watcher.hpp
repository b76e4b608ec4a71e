// The watcher of hand edits of config.json: the platform's notifier (linux/ holds the inotify
// one), the handler that keeps only notifications about config.json, the event queue, and the
// watcher loop that settles, re-reads under the store's lock and reloads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/config/config_store.hpp"

namespace plivor::config {

struct FileEvent {
  enum class Kind { access, create, modify, remove, rename, other };
  Kind kind = Kind::other;
  std::vector<std::filesystem::path> paths;
};
struct NotifierError {
  std::string text;
};
using Notification = std::variant<FileEvent, NotifierError>;

// Watches one folder, not recursively, and calls `handler` on its own thread for every
// notification. Destroying it stops the calls before the destructor returns.
class FileNotifier {
 public:
  using Handler = std::function<void(const Notification&)>;
  virtual ~FileNotifier() = default;
  // The platform's notifier (inotify on Linux); the error text when it cannot watch.
  static std::expected<std::unique_ptr<FileNotifier>, std::string> watch_folder(const std::filesystem::path& folder,
                                                                               Handler handler);
};

// Messages without content, first in first out, closed once the sender side is gone. Any thread.
class EventQueue {
 public:
  enum class Wait { message, timeout, closed };
  void push();
  void close();
  // Waits for the next message; false when the queue closed.
  bool wait();
  Wait wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t pending_ = 0;
  bool closed_ = false;
};

// Queues one message when the notification concerns a file named like `config_path`; logs a
// notifier error. Never blocks.
void forward_config_file_event(const Notification& notification, const std::filesystem::path& config_path,
                               EventQueue& queue);

struct WatchContext {
  std::filesystem::path data_dir;
  std::chrono::milliseconds debounce{500};
  std::shared_ptr<EventQueue> queue;
  std::shared_ptr<SharedConfigState> shared;
  std::shared_ptr<ConfigChannel> changes;
};

// The watcher loop; returns when the queue closes.
void watch_config_file(WatchContext context);

}  // namespace plivor::config
