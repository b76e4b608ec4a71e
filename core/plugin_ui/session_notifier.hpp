// Notifications from the desktop services to plugin sessions, never waiting on a plugin: each
// destination session has a small lane of its own, drained in order by a task that waits for
// room in that session's input; a full lane drops the notification with a debug line. So one
// plugin that stops reading its input delays nobody else.
//
// Threads: send() from any thread; the lane tasks run on the executor given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/rpc/rpc_client.hpp"
#include "core/plugins/runtime/desktop_requests.hpp"
#include "core/runtime/cancellation_token.hpp"

namespace plivor::plugin_ui {

// What the plugin host attaches to every desktop request of one session; kept in every popup.
struct PluginCallContext {
  std::string plugin_id;
  std::uint64_t session_id = 0;  // tells the runs of one plugin apart; a popup's generation
  std::filesystem::path plugin_dir;
  std::filesystem::path data_dir;
  std::vector<std::string> tile_ids;
  plugins::RpcClient client;
  runtime::CancellationToken stopped;  // set when the session ends

  static PluginCallContext of(const plugins::DesktopServiceRequest& request);
};

inline constexpr std::size_t notification_lane_capacity = 32;

class SessionNotifier : public std::enable_shared_from_this<SessionNotifier> {
 public:
  explicit SessionNotifier(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  void send(const PluginCallContext& context, std::string method, nlohmann::ordered_json params);

 private:
  struct Pending {
    std::string method;
    nlohmann::ordered_json params;
  };
  struct Lane {
    PluginCallContext context;
    std::deque<Pending> queue;
  };
  boost::asio::awaitable<void> drain(std::uint64_t session_id);

  boost::asio::any_io_executor executor_;
  std::mutex mutex_;
  std::map<std::uint64_t, Lane> lanes_;
};

}  // namespace plivor::plugin_ui
