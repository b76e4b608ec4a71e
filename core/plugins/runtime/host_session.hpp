// The host's half of the conversation with one running plugin: `initialize`, registration,
// one loop over control messages, plugin output and a ping every 30 s, and the orderly stop
// (`shutdown`, 3 s to answer, 3 s to exit, a warning and 1 s more; no wait for the exit when not
// a line reached the plugin in those 3 s). A Stop ends the handling of any item at once.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/runtime/control_channel.hpp"
#include "core/plugins/rpc/host_methods.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/process/child_process.hpp"
#include "core/plugins/rpc/rpc_client.hpp"
#include "core/plugins/runtime/run_context.hpp"
#include "core/plugins/rpc/transport.hpp"

namespace plivor::plugins {

inline constexpr auto initialize_timeout = std::chrono::seconds(60);
inline constexpr auto ping_interval = std::chrono::seconds(30);
inline constexpr auto ping_timeout = std::chrono::seconds(10);
inline constexpr auto shutdown_timeout = std::chrono::seconds(3);

// Nothing after an orderly stop, else the failure text.
using SessionResult = std::optional<std::string>;

boost::asio::awaitable<SessionResult> run_host_session(const RunContext& context, const RpcClient& client,
                                                       process::ChildProcess& child, ControlReceiver& control,
                                                       OutputChannel::Receiver& output, PluginLogWriter& log,
                                                       SubscriptionTable& subscriptions);

// Kills the child's whole process group and waits up to 2 s for the exit; after 1 s without it
// the host kills the reaper and its tree itself.
boost::asio::awaitable<void> kill_plugin_process(process::ChildProcess& child, runtime::Clock& clock);

// The `initialize` params of a session.
nlohmann::json initialize_params(const RunContext& context, const nlohmann::json& settings, const std::string& language);

}  // namespace plivor::plugins
