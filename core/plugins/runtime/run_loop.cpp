/*
 * Drives one plugin in a single coroutine that owns the context, the control receiver and the
 * plugin's log until it returns. Each pass publishes starting, awaits one launch and turns a
 * failure reason into a backoff or a final failed status. The receiver is lent to each wait in
 * turn, so a Stop reaches whichever one is running. The failure count lives in this coroutine, so
 * a new run_plugin call counts from zero.
 */
#include "core/plugins/runtime/run_loop.hpp"

#include <fmt/format.h>

#include "core/logging/log.hpp"
#include "core/plugins/runtime/launch.hpp"
#include "core/plugins/runtime/python_runtime.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace log = plivor::logging;

std::string backoff_text(std::string_view reason, std::uint64_t delay_secs, std::uint32_t failures) {
  return fmt::format("{} \u2014 restarting in {}s ({} of {} consecutive failures)", reason, delay_secs, failures,
                     max_consecutive_failures);
}

std::string give_up_text(std::string_view reason, std::uint32_t failures) {
  return fmt::format("{} \u2014 {} consecutive failures, giving up until the plugin folder changes", reason, failures);
}

asio::awaitable<void> run_plugin(RunContext context, ControlReceiver control, LaunchFunction launch) {
  if (!launch) launch = [](const RunContext& c, ControlReceiver& r, PluginLogWriter& w) { return launch_plugin_process(c, r, w); };
  const std::string id = context.plugin_id();
  runtime::Clock& clock = *context.clock;
  context.events.publish(plugin_event::Added{PluginDescriptor::of(context.manifest)});
  PluginLogWriter log = open_plugin_log(context.logs_dir(), id);
  std::uint32_t failures = 0;

  for (;;) {
    context.publish_status(PluginStatus::starting);
    if (context.manifest.runtime == PluginRuntime::python && context.python) {
      auto publish = [&](std::string_view text) { context.publish_status(PluginStatus::starting, std::string(text)); };
      if (!co_await wait_for_python_runtime(*context.python, id, publish, control, clock)) {
        context.publish_status(PluginStatus::stopped);
        log::info(runner_target, "plugin stopped while waiting for the python runtime", {{"plugin", id}});
        co_return;
      }
    }
    // Taken after the Python wait, so time spent waiting for the runtime does not count towards
    // reset_after.
    const auto attempt_start = clock.now();
    std::optional<std::string> reason = co_await launch(context, control, log);
    if (!reason) {
      context.publish_status(PluginStatus::stopped);
      log::info(runner_target, "plugin stopped", {{"plugin", id}});
      co_return;
    }
    const auto lasted = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - attempt_start);
    // The run that just ended is itself a failure, so a long one sets the count to 1, not 0. With
    // 3 failures behind it, a run of 300 s gives 1, while one of 299.9 s is cut to 299 and gives
    // 4.
    failures = lasted >= reset_after ? 1 : failures + 1;
    log::warn(runner_target, "plugin run failed", {{"plugin", id}, {"failures", failures}, {"reason", *reason}});
    if (failures >= max_consecutive_failures) {
      context.publish_status(PluginStatus::failed, give_up_text(*reason, failures));
      // The one line that says the plugin is left failed: nothing restarts it but a change of its folder.
      log::error(runner_target, "plugin given up after repeated failures; it starts again when its folder changes",
                 {{"plugin", id}, {"failures", failures}, {"reason", *reason}});
      co_return;
    }
    // The give-up check above leaves failures between 1 and 4, so the shift stays within 0 to 3; a
    // third failure gives 1 << 2, which is 4 s.
    const std::uint64_t delay = 1ull << (failures - 1);
    context.publish_status(PluginStatus::failed, backoff_text(*reason, delay, failures));
    log::info(runner_target, "restarting plugin after backoff", {{"plugin", id}, {"delay_secs", delay}});
    if (!co_await sleep_unless_stopped(clock, std::chrono::seconds(delay), control)) {
      context.publish_status(PluginStatus::stopped);
      co_return;
    }
  }
}

}  // namespace plivor::plugins
