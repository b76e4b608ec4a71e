// The watcher of hand edits of config.json: the filter that keeps only notifications about
// config.json, and the settler that turns a burst of them into one reload under the store's lock.
// The notifier itself is the shared one of core/files.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/config/config_store.hpp"
#include "core/files/file_notifier.hpp"

namespace plivor::config {

using files::FileEvent;
using files::FileNotifier;
using files::Notification;
using files::NotifierError;

// True when the notification concerns a file named like `config_path`; logs a notifier error.
bool is_config_file_event(const Notification& notification, const std::filesystem::path& config_path);

// Takes a text of config.json the store has not seen yet (not the last one it saved or accepted),
// under the store's lock: a valid one becomes the configuration and is broadcast, a refused one is
// marked so the next save keeps it beside the file. The change, when it made one. Refusals and
// read failures are logged only with `say_refusals` (the watcher's own reads).
std::optional<ConfigChange> take_hand_edit_locked(const std::filesystem::path& data_dir, ConfigState& state,
                                                 ConfigChannel& changes, bool say_refusals);

struct WatchContext {
  std::filesystem::path data_dir;
  std::chrono::milliseconds debounce{500};
  std::shared_ptr<SharedConfigState> shared;
  std::shared_ptr<ConfigChannel> changes;
};

// Every notice restarts the wait, so a burst gives one reload after its last event. Any thread;
// once stop() has returned no reload runs, and a reload under way has finished.
class ReloadSettler : public std::enable_shared_from_this<ReloadSettler> {
 public:
  ReloadSettler(const boost::asio::any_io_executor& executor, WatchContext context);
  void notice();
  void stop();

 private:
  void rearm();  // on the strand
  void settled();

  WatchContext context_;
  boost::asio::any_io_executor strand_;
  boost::asio::steady_timer timer_;  // used on the strand only
  std::mutex mutex_;                 // held across a reload
  bool stopped_ = false;
};

}  // namespace plivor::config
