// A clean-up that never ends, under the real exit watchdog: starts the given plugin programs
// through the process layer (each in its own group under the reaper), starts the watchdog and
// blocks for good. Prints "watchdog started" once it runs. Usage: watchdog_probe <data folder>
// <program> [args...]
#include <cstdio>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "app/lifecycle/exit_watchdog.hpp"
#include "core/logging/init.hpp"
#include "core/plugins/process/child_process.hpp"

namespace process = plivor::plugins::process;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto guard = plivor::logging::init_logging(argv[1]);
  if (!guard) return 2;
  process::ProcessCommand command;
  command.program = argv[2];
  command.args.assign(argv + 3, argv + argc);
  command.stdout_mode = process::Stdio::null;
  command.stderr_mode = process::Stdio::null;
  boost::asio::io_context io;
  std::vector<process::ChildProcess> children;
  auto spawn_two = [&]() -> boost::asio::awaitable<void> {
    for (int i = 0; i < 2; ++i) {
      auto child = co_await process::ChildProcess::spawn(command);
      if (child) children.push_back(std::move(*child));
    }
  };
  auto done = boost::asio::co_spawn(io, spawn_two(), boost::asio::use_future);
  io.run();
  done.get();
  if (children.size() != 2) return 2;
  plivor::app::lifecycle::start_exit_watchdog();
  std::printf("watchdog started\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
