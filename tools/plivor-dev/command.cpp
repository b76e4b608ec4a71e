#include "tools/plivor-dev/command.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

namespace plivor::dev {
namespace {

std::vector<Command>& registry() {
  static std::vector<Command> all;
  return all;
}

}  // namespace

void register_command(const Command& command) {
  auto& all = registry();
  auto at = std::lower_bound(all.begin(), all.end(), command,
                             [](const Command& a, const Command& b) { return a.name < b.name; });
  all.insert(at, command);
}

const std::vector<Command>& commands() { return registry(); }

int usage_error(const Command& command) {
  std::fprintf(stderr, "usage: plivor-dev %.*s %.*s\n", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return stop_signals;
}

}  // namespace plivor::dev
