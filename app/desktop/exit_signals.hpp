// SIGINT and SIGTERM are an exit request with code 0 from the first moment of the process, not
// only once the window loop listens: one that arrives during start-up is held and ends the loop
// as soon as it runs.
#pragma once

namespace plivor::app::desktop {

// Installs the early handlers; the window loop replaces them with its own.
void catch_exit_signals();

// Whether a SIGINT or SIGTERM arrived since catch_exit_signals.
bool exit_signal_caught();

}  // namespace plivor::app::desktop
