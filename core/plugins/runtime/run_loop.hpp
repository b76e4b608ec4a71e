// The one task that drives a started plugin: it waits for the managed Python runtime (python
// plugins), launches, and after each run ends, restarts after 1, 2, 4 and 8 s, or gives up at
// the fifth consecutive failure (a run of 300 s or more starts the count again).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/runtime/control_channel.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/runtime/run_context.hpp"

namespace plivor::plugins {

inline constexpr std::uint32_t max_consecutive_failures = 5;
inline constexpr auto reset_after = std::chrono::seconds(300);

// One attempt: nothing after a stop or an orderly end, else the failure reason.
using LaunchFunction = std::function<boost::asio::awaitable<std::optional<std::string>>(
    const RunContext&, ControlReceiver&, PluginLogWriter&)>;

// The task body; `launch` is launch_plugin_process unless a test stands in for it.
boost::asio::awaitable<void> run_plugin(RunContext context, ControlReceiver control, LaunchFunction launch = {});

// "<reason> — restarting in 2s (2 of 5 consecutive failures)", and the give-up text.
std::string backoff_text(std::string_view reason, std::uint64_t delay_secs, std::uint32_t failures);
std::string give_up_text(std::string_view reason, std::uint32_t failures);

}  // namespace plivor::plugins
