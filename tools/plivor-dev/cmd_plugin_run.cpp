// plivor-dev plugin-run <plugin folder> [--seconds N]: runs one plugin under its run loop with a
// temporary data folder and prints every status, UI event and managed-runtime status as it
// happens, and the program log's events (PLIVOR_LOG filters them) on standard error. Ctrl-C (or
// the end of N seconds) stops it in order, within 10 s: a run still going 9 s after the Stop, or
// at a second Ctrl-C, is aborted, which kills the plugin's whole tree. The data folder is printed
// with the plugin's log in logs/; at the end the log's last lines are printed and the folder is
// removed.
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/runtime/run_loop.hpp"
#include "tools/plivor-dev/command.hpp"
#include "tools/plivor-dev/plugin_session.hpp"

namespace {

namespace plugins = plivor::plugins;
using plivor::dev::print_line;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"plugin-run", "<plugin folder> [--seconds N]",
                                   "run one plugin under its run loop and print its statuses and UI events", &run};

int run(std::span<const std::string_view> args) {
  auto parsed = plivor::dev::parse_run_args(args, {});
  if (!parsed) return plivor::dev::usage_error(command);
  // Signals are taken by this thread only: block them before the runtime's threads exist.
  const sigset_t stop_signals = plivor::dev::block_stop_signals();
  plivor::dev::log_to_stderr();
  plivor::runtime::Runtime runtime({2, 2});
  auto context = plivor::dev::prepare_plugin_run(parsed->folder, "plugin-run", runtime);
  if (!context) return 1;

  const std::string plugin_id = context->plugin_id();
  const auto data_root = context->data_root;
  const auto plugin_log = plugins::plugin_log_path(context->logs_dir(), plugin_id);
  print_line("plugin log " + plugin_log.string());
  auto events = plivor::dev::print_plugin_events(runtime, context->events.subscribe());
  auto runtime_updates = plivor::dev::print_runtime_statuses(runtime, context->python);

  auto ends = plugins::ControlChannel::make(runtime.executor(), plugins::control_channel_capacity);
  auto stop = ends.senders[0];
  ends.senders.clear();
  auto task = runtime.spawn(plugins::run_plugin(std::move(*context), std::move(ends.receiver)));
  plivor::dev::run_until_stopped(task, stop, parsed->seconds, stop_signals);
  runtime_updates.abort();
  events.wait();  // the run's end dropped the last publisher, which closes the broadcast
  return plivor::dev::finish_plugin_run(data_root, plugin_log) ? 0 : 1;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
