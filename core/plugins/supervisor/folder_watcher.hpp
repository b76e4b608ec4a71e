// Hot reload: the plugins folder is watched recursively; the watcher callback reduces every
// change to the name of the top-level folder it touches, and one task gathers names until 500 ms
// pass without a new one, then brings each named folder in line with the supervisor's state.
//
// Threads: the callback runs on the notifier's thread and only sends on an unbounded queue; the
// task handles one folder at a time, each under the plugin's lifecycle guard.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/files/file_notifier.hpp"
#include "core/plugins/supervisor/supervisor_state.hpp"
#include "core/runtime/queue.hpp"

namespace plivor::plugins {

inline constexpr auto reload_settle_time = std::chrono::milliseconds(500);

using FolderNameQueue = runtime::UnboundedQueue<std::string>;

// The sending side of the folder-name queue, owned by the watcher callback: dropping the
// notifier drops it, which closes the queue and ends the task.
class FolderNameSender {
 public:
  explicit FolderNameSender(std::shared_ptr<FolderNameQueue> queue) : queue_(std::move(queue)) {}
  ~FolderNameSender() { queue_->close(); }
  FolderNameSender(const FolderNameSender&) = delete;
  FolderNameSender& operator=(const FolderNameSender&) = delete;
  void send(std::string name) { queue_->send(std::move(name)); }

 private:
  std::shared_ptr<FolderNameQueue> queue_;
};

void on_plugins_dir_event(const files::Notification& notification, const std::filesystem::path& plugins_dir,
                          FolderNameSender& names);

boost::asio::awaitable<void> run_plugin_watcher(std::shared_ptr<SupervisorState> supervisor,
                                                std::shared_ptr<FolderNameQueue> names);

// Reconciles `plugins/<name>` with the registry and the deactivated table.
boost::asio::awaitable<void> handle_folder_change(SupervisorState& supervisor, std::string name);

// "plivor.json reload was ignored because {reason}; ...", once per distinct text and plugin.
void report_ignored_manifest_reload(SupervisorState& supervisor, std::string_view plugin_id, std::string_view reason);

}  // namespace plivor::plugins
