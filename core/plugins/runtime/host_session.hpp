// The host's half of the conversation with one running plugin: `initialize`, registration,
// one loop over control messages, plugin output and a ping every 30 s, and the orderly stop
// (`shutdown`, 3 s to answer, 3 s to exit, a warning and 1 s more; no wait for the exit when not
// a line reached the plugin in those 3 s). A Stop ends the handling of any item at once.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/process/child_process.hpp"
#include "core/plugins/rpc/host_methods.hpp"
#include "core/plugins/rpc/output_backlog.hpp"
#include "core/plugins/rpc/rpc_client.hpp"
#include "core/plugins/rpc/transport.hpp"
#include "core/plugins/runtime/control_backlog.hpp"
#include "core/plugins/runtime/control_channel.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/runtime/run_context.hpp"
#include "core/runtime/queue.hpp"

namespace plivor::plugins {

inline constexpr auto initialize_timeout = std::chrono::seconds(60);
inline constexpr auto ping_interval = std::chrono::seconds(30);
inline constexpr auto ping_timeout = std::chrono::seconds(10);
inline constexpr auto shutdown_timeout = std::chrono::seconds(3);
// After the shutdown request: the time the plugin has to exit, then the time it has after the
// warning before its process group is killed.
inline constexpr auto shutdown_exit_limit = std::chrono::seconds(3);
inline constexpr auto terminate_grace = std::chrono::seconds(1);
// Each of the kill's two waits for the exit.
inline constexpr auto kill_exit_limit = std::chrono::seconds(1);

// Nothing after an orderly stop, else the failure text.
using SessionResult = std::optional<std::string>;

// One session over a started plugin's stdio. The references outlive it; run() once.
//
// Threads: the run's strand.
class HostSession {
 public:
  HostSession(const RunContext& context, const RpcClient& client, process::ChildProcess& child, ControlReceiver& control,
              OutputChannel::Receiver& output, PluginLogWriter& log, SubscriptionTable& subscriptions);
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  boost::asio::awaitable<SessionResult> run();
  // The plugin closed its output before it answered `initialize`: its process most likely
  // ended by itself.
  bool closed_before_initialize() const { return closed_before_initialize_; }

 private:
  // The plugin's commands once it answered `initialize`; else the session's end.
  boost::asio::awaitable<std::expected<std::vector<PluginCommandInfo>, SessionResult>> initialize();
  void register_running(std::vector<PluginCommandInfo> commands);
  boost::asio::awaitable<void> push_settings_changed_during_initialize();
  // Until a Stop (nothing) or the plugin's failure (its text).
  boost::asio::awaitable<SessionResult> serve();
  boost::asio::awaitable<SessionResult> serve_messages();
  // Rings ping_due_ at each ping time: one sleeper for the whole session, so the wait for the
  // next message arms no timer of its own.
  boost::asio::awaitable<void> ring_at_pings();
  boost::asio::awaitable<void> stop_plugin();

  // The host's own request, raced against a Stop: nothing when the Stop came first.
  boost::asio::awaitable<std::optional<RpcResult>> own_request(std::string method, nlohmann::json params,
                                                               std::chrono::nanoseconds timeout);
  // Runs one item while a Stop can still end it (then the item's work is abandoned).
  boost::asio::awaitable<bool> unless_stopped(boost::asio::awaitable<bool> work);
  // False when the item was the end of stdout.
  boost::asio::awaitable<bool> handle_output(PluginOutput item);
  boost::asio::awaitable<bool> handle_control(PluginControl message);
  boost::asio::awaitable<void> receive_control();
  boost::asio::awaitable<void> receive_output();
  boost::asio::awaitable<void> receive_ping_ring();
  boost::asio::awaitable<bool> exits_within(std::chrono::seconds limit);
  void log_leftovers();

  const RunContext& context_;
  const RpcClient& client_;
  process::ChildProcess& child_;
  ControlReceiver& control_;
  OutputChannel::Receiver& output_;
  PluginLogWriter& log_;
  SubscriptionTable& subscriptions_;
  const std::string& id_;
  runtime::Clock& clock_;
  HostContext host_;
  nlohmann::json settings_;
  // Output and control messages that arrive while the session waits for its own answers, in
  // order and within their bounds.
  OutputBacklog kept_;
  ControlBacklog controls_;
  bool output_closed_ = false;
  bool closed_before_initialize_ = false;
  runtime::Clock::time_point next_ping_{};
  runtime::BoundedQueue<std::monostate> ping_due_{1};
  NotificationContext notes_;
  PluginLogSink log_sink_;
  DesktopForwardContext desktop_;
  std::optional<LivePluginGuard> guard_;
  std::optional<PluginActionNames> actions_;  // as the initialize answer declared them
};

// Writes an item that is no message for the host to the plugin's log (stdout, stderr and
// oversized lines); false for every other item.
bool log_plain_output(const RunContext& context, PluginLogWriter& log, const PluginOutput& item);

// Kills the child's whole process group and waits up to 2 s for the exit; after 1 s without it
// the host kills the reaper and its tree itself.
boost::asio::awaitable<void> kill_plugin_process(process::ChildProcess& child, runtime::Clock& clock);

// The `initialize` params of a session.
nlohmann::json initialize_params(const RunContext& context, const nlohmann::json& settings, const std::string& language);

}  // namespace plivor::plugins
