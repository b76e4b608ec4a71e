/*
 * Bounds the exit from a second thread: a detached sleeper ends the process unless the exit
 * finishes first.
 */
#include "app/lifecycle/exit_watchdog.hpp"

#include <unistd.h>

#include <system_error>
#include <thread>

#include "core/logging/log.hpp"
#include "core/plugins/process/child_process.hpp"

namespace plivor::app::lifecycle {

void end_process_now() {
  // Plugin groups go first, since _exit runs no destructors or atexit handlers that could stop
  // them.
  plugins::process::kill_live_process_groups();
  ::_exit(1);
}

void start_exit_watchdog(ExitWatchdogTimes times, ExitAction action) {
  // Captured by copy, because the detached thread runs on after this call has returned.
  auto watch = [times, action] {
    std::this_thread::sleep_for(times.deadline);
    logging::error("plivor", "exit cleanup exceeded its deadline; terminating plivor now");
    std::this_thread::sleep_for(times.pause);
    action();
  };
  try {
    std::thread(watch).detach();
  } catch (const std::system_error& e) {
    // Without a watchdog the exit would have no bound at all.
    logging::error("plivor", "cannot start the exit watchdog; terminating plivor now", {{"error", e}});
    action();
  }
}

}  // namespace plivor::app::lifecycle
