// Plugin statuses after the fact: the status tracker that keeps the last status of every plugin
// id, a waiter that follows one plugin's events until it settles, and notifications to a running
// plugin through its host.
//
// Threads: the tracker is one task; a StatusWaiter belongs to one task; notify_plugin may be
// called from any task for the same host at once.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/runtime/plugin_events.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::plugins {

inline constexpr std::string_view status_target = "plivor_core::plugins::status";
inline constexpr std::string_view await_status_target = "plivor_core::plugins::await_status";
inline constexpr std::string_view host_target = "plivor_core::plugins::host";

struct StatusRecord {
  PluginStatus status = PluginStatus::starting;
  std::optional<std::string> error;
};

struct StatusTable {
  mutable std::mutex mutex;
  std::unordered_map<std::string, StatusRecord> records;
};

// Follows the broadcast and keeps each id's last status and error; a removal drops the record.
// Ends when the broadcast closes.
boost::asio::awaitable<void> track_plugin_status(PluginEventReceiver receiver, std::shared_ptr<StatusTable> table);

struct StatusOutcome {
  PluginStatus status = PluginStatus::starting;
  std::optional<std::string> error;
  bool settled = false;
  bool operator==(const StatusOutcome&) const = default;
};

// A subscription for one plugin id, made before the caller starts or restarts the plugin.
class StatusWaiter {
 public:
  StatusWaiter(const PluginEventPublisher& events, std::string plugin_id)
      : plugin_id_(std::move(plugin_id)), receiver_(events.subscribe()) {}

  const std::string& plugin_id() const { return plugin_id_; }
  PluginEventReceiver& receiver() { return receiver_; }

 private:
  std::string plugin_id_;
  PluginEventReceiver receiver_;
};

// `running`, `failed` and `deactivated` end a start; `starting` and `stopped` do not.
inline bool settles(PluginStatus status) {
  return status != PluginStatus::starting && status != PluginStatus::stopped;
}

// Until `running`, `failed` or `deactivated` (settled, with the event's error), a removal
// (`stopped`, settled), or the limit or the broadcast's end (the known status, not settled).
boost::asio::awaitable<StatusOutcome> await_plugin_status(StatusWaiter waiter, std::chrono::nanoseconds limit,
                                                          PluginStatus known,
                                                          runtime::Clock& clock = runtime::system_clock());

// One running plugin session as callers reach it.
struct PluginHost {
  std::string plugin_id;
  runtime::CancellationToken closing;
  RpcClient client;

  static std::optional<PluginHost> of(const LivePluginRegistry& sessions, std::string_view plugin_id);
};

// Queues one notification for the plugin, waiting for room; a plugin that stopped costs a debug
// line at most. Never fails.
boost::asio::awaitable<void> notify_plugin(const PluginHost& host, std::string_view method, nlohmann::json params);

}  // namespace plivor::plugins
