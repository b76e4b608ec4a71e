// The exit watchdog: once the exit begins, the process ends at the latest 15 s plus 200 ms later,
// however the clean-up hangs.
#pragma once

#include <chrono>
#include <functional>

namespace plivor::app::lifecycle {

struct ExitWatchdogTimes {
  std::chrono::milliseconds deadline{15000};
  std::chrono::milliseconds pause{200};  // lets the log line reach the file
};

// What the watchdog does when the deadline passes: the default kills every live plugin process
// group and ends the process with _exit(1).
using ExitAction = std::function<void()>;
void end_process_now();

// Starts the watchdog on a detached thread of its own (default stack, no name). It logs ERROR
// "exit cleanup exceeded its deadline; terminating plivor now", waits the pause and acts. When no
// thread can be made it acts at once, so the exit never runs unbounded.
void start_exit_watchdog(ExitWatchdogTimes times = {}, ExitAction action = end_process_now);

}  // namespace plivor::app::lifecycle
