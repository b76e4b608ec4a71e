// SIGINT and SIGTERM are an exit request with code 0 from the first moment of the process, not
// only once the window loop listens: one that arrives during start-up is held and ends the loop
// as soon as it runs.
//
// The signals are taken by a handler, not by blocking them and waiting: a library can start a
// thread before main (the web engine's script engine does) that keeps them unblocked, and a
// signal sent to the process may land on any such thread. The handler runs on whichever thread
// the signal lands on, sets a flag and makes a pipe readable, so a waiter sees it wherever it
// landed.
//
// Threads: any. catch_exit_signals is meant for the main thread before the waiting begins.
#pragma once

#include <chrono>

namespace plivor::app::desktop {

// Installs the handlers and unblocks the two signals on the calling thread; repeating it is
// harmless. The window loop replaces them with its own while it runs and calls
// this again once it has stopped, so a signal during the rest of the exit is held too.
void catch_exit_signals();

// Whether a SIGINT or SIGTERM arrived since catch_exit_signals.
bool exit_signal_caught();

// A descriptor that turns readable once a signal arrived and stays so; for poll() beside other
// descriptors. -1 before catch_exit_signals.
int exit_signal_fd();

// Waits at most `timeout` for a signal; true once one has arrived (at once when one already has).
bool wait_for_exit_signal(std::chrono::milliseconds timeout);

}  // namespace plivor::app::desktop
