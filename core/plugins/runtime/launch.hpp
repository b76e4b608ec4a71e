// One run of one plugin: its data folder, the preparation within a stop-aware 60 s window, then
// the run of the prepared process: the stdio tasks and the client, the host session, and the
// teardown (kill, drain, reasons).
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/process/child_process.hpp"
#include "core/plugins/runtime/control_channel.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/runtime/run_context.hpp"

namespace plivor::plugins {

inline constexpr auto preparation_limit = std::chrono::seconds(60);
// How long the rest of the output is read into the log after the kill.
inline constexpr auto reader_drain_limit = std::chrono::seconds(1);

// Nothing when the run ended cleanly (a stop, or an orderly end), else the failure reason.
boost::asio::awaitable<std::optional<std::string>> launch_plugin_process(const RunContext& context,
                                                                         ControlReceiver& control,
                                                                         PluginLogWriter& log);
// The run of a prepared process, which it always ends.
boost::asio::awaitable<std::optional<std::string>> run_plugin_process(const RunContext& context,
                                                                      ControlReceiver& control, PluginLogWriter& log,
                                                                      process::ChildProcess child);

}  // namespace plivor::plugins
