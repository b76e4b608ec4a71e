// The watcher of the active theme's file: a rewrite of `themes/<active>.json` by hand, by an
// editor or by another program sends `theme-changed` with the tokens resolved anew, so the windows
// show at once what the theme list reports. A file that no longer parses resolves to the look its
// reader falls back to. A burst of notices gives one event after its last one.
//
// Threads: notices arrive on the notifier's strand, the event is sent from the watcher's own
// strand; stop() may be called from any thread and no event is sent once it has returned.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/commands/config_listener.hpp"
#include "core/files/file_notifier.hpp"

namespace plivor::app::commands {

class ThemeFileWatcher : public std::enable_shared_from_this<ThemeFileWatcher> {
 public:
  struct Services {
    std::filesystem::path data_dir;
    std::function<std::string()> active_theme;  // the configured theme's name, read at each notice
    EventEmitter emit;
    std::chrono::milliseconds settle{250};
  };

  // Creates the themes folder when it is missing; the error is the system's text when the folder
  // cannot be watched. The runtime's stop (`stop`) ends the watch's read without waiting for it.
  static std::expected<std::shared_ptr<ThemeFileWatcher>, std::string> start(const boost::asio::any_io_executor& executor,
                                                                            Services services,
                                                                            runtime::CancellationToken stop = {});
  void stop();

 private:
  ThemeFileWatcher(const boost::asio::any_io_executor& executor, Services services);
  void notice(const files::Notification& notification);
  void settled();

  Services services_;
  boost::asio::any_io_executor strand_;
  boost::asio::steady_timer timer_;  // used on the strand only
  std::unique_ptr<files::FileNotifier> notifier_;
  std::mutex mutex_;  // held across a send
  bool stopped_ = false;
};

}  // namespace plivor::app::commands
