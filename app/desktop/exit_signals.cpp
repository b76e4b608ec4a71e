#include "app/desktop/exit_signals.hpp"

#include <csignal>

namespace plivor::app::desktop {

namespace {

volatile std::sig_atomic_t caught = 0;

void hold_exit_request(int) { caught = 1; }

}  // namespace

void catch_exit_signals() {
  struct sigaction action {};
  action.sa_handler = hold_exit_request;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool exit_signal_caught() { return caught != 0; }

}  // namespace plivor::app::desktop
