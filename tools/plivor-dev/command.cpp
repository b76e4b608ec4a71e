#include "tools/plivor-dev/command.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

plugins::SupervisorOptions supervisor_options(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const fs::path exe_dir = n > 0 ? fs::path(std::string(exe, static_cast<std::size_t>(n))).parent_path() : fs::path();
  const fs::path source = PLIVOR_SOURCE_DIR;
  plugins::SupervisorOptions options;
  options.uv_override = plugins::locate_uv_at_startup(source, exe_dir);
  options.python_install_dir = data_dir / "tools";
  if (const char* sdk = std::getenv("PLIVOR_SDK_PATH"); sdk && *sdk) options.sdk_path = fs::path(sdk);
  else if (fs::is_directory(source / "resources" / "sdk" / "python")) options.sdk_path = source / "resources" / "sdk" / "python";
  return options;
}

}  // namespace plivor::dev
