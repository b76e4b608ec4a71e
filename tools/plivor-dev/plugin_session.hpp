// What the commands that run one plugin share: printing a line at a time to standard output and
// the program log to standard error, the run's context over a fresh data folder, the printers
// of its events, and the run until Ctrl-C or the end of N seconds.
#pragma once

#include <csignal>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugins/runtime/control_channel.hpp"
#include "core/plugins/runtime/run_context.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"

namespace plivor::dev {

// One line to standard output, whole, from any thread.
void print_line(const std::string& text);
// The program log's events as JSON lines on standard error (PLIVOR_LOG filters them).
void log_to_stderr();

// `<folder> [--seconds N]` and any of `flags`: the folder, the seconds and the flags given, or
// none for a usage error.
struct RunArgs {
  std::filesystem::path folder;
  std::optional<double> seconds;
  std::vector<std::string_view> flags;
};
std::optional<RunArgs> parse_run_args(std::span<const std::string_view> args, std::span<const std::string_view> flags);

// Loads the folder (printing its diagnostics) and makes a run context over a fresh data folder
// "plivor-<name>-XXXXXX" (printed); none after printing the error.
std::optional<plugins::RunContext> prepare_plugin_run(const std::filesystem::path& folder, std::string_view name,
                                                      runtime::Runtime& runtime);

// The end of a run: the last lines of the plugin's log as "log <line>", then the data folder the
// run made is removed ("removed data folder <path>"). False, said on standard error, when the
// folder could not be removed.
bool finish_plugin_run(const std::filesystem::path& data_root, const std::filesystem::path& plugin_log);

// Prints added, status and UI events until the broadcast closes; and the managed runtime's
// statuses.
runtime::TaskHandle<void> print_plugin_events(runtime::Runtime& runtime, plugins::PluginEventReceiver receiver);
runtime::TaskHandle<void> print_runtime_statuses(runtime::Runtime& runtime,
                                                 std::shared_ptr<plugins::ManagedPythonRuntime> python);

// Waits for the run's end: Ctrl-C (or the end of the seconds) sends Stop; a run still going 9 s
// later, or at a second Ctrl-C, is aborted.
void run_until_stopped(runtime::TaskHandle<void>& task, plugins::ControlSender& stop, std::optional<double> seconds,
                       const sigset_t& stop_signals);

}  // namespace plivor::dev
