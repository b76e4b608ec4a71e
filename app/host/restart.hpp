// A restart replaces the process image with the program again, with the same arguments.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace plivor::app::host {

// The web engine's helper processes (WebKitWebProcess, WebKitNetworkProcess ...) that are
// children of this process; with `running_only`, those that have not ended (no zombie, none
// being torn down).
std::vector<pid_t> web_engine_children(bool running_only);

// Ends and reaps the web engine's helper processes of this run, and reaps every other child
// that has ended. Those helpers live as long as their connection to this process, which only
// the exec would close: they would end after it, and as children nothing of the new run waits
// for, each would stay <defunct> for as long as it lives. A helper gets SIGTERM and `grace` to
// end, then SIGKILL. Other children that still run are left alone: they need not be this run's
// to end (a program the user opened from the bar).
void reap_children_before_exec(std::chrono::milliseconds grace);

// True once reap_children_before_exec began: a web process that ends from then on was ended for
// the exec (an installed update, a restart), which is no crash. Any thread.
bool web_engine_ending_for_exec();

// Call once everything of this run has stopped. Reaps the children first; every open descriptor
// is closed on the exec, so nothing of this run (locks, sockets, log files) reaches the new one.
// Returns only on failure, with its text.
std::string restart_program(char* const* argv);

}  // namespace plivor::app::host
