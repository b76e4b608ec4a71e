// The watcher of hand edits of config.json: the handler that keeps only notifications about
// config.json, the event queue, and the watcher loop that settles, re-reads under the store's
// lock and reloads. The notifier itself is the shared one of core/files.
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
#include "core/files/file_notifier.hpp"

namespace plivor::config {

using files::FileEvent;
using files::FileNotifier;
using files::Notification;
using files::NotifierError;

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
