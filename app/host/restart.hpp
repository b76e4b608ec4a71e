// A restart replaces the process image with the program again, with the same arguments.
#pragma once

#include <string>

namespace plivor::app::host {

// Call once everything of this run has stopped. Every open descriptor is closed on the exec, so
// nothing of this run (locks, sockets, log files) reaches the new one. Returns only on failure,
// with its text.
std::string restart_program(char* const* argv);

}  // namespace plivor::app::host
