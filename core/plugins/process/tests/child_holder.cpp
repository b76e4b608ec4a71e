// Starts `sleep 600` as a child process, forks a copy of itself that keeps every descriptor
// (the reaper's socket too) and does nothing, prints "<child pid> <copy pid>" and waits to be
// killed: the tests kill this process and look at what is left of the child.
#include <cstdio>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/plugins/process/child_process.hpp"

namespace asio = boost::asio;
using plivor::plugins::process::ChildProcess;

int main() {
  asio::io_context io;
  asio::co_spawn(
      io,
      []() -> asio::awaitable<void> {
        plivor::plugins::process::ProcessCommand command;
        command.program = "sleep";
        command.args = {"600"};
        command.stdin_mode = command.stdout_mode = plivor::plugins::process::Stdio::null;
        auto child = co_await ChildProcess::spawn(command);
        if (!child) {
          std::printf("error %s\n", child.error().c_str());
          std::fflush(stdout);
          co_return;
        }
        const pid_t copy = ::fork();
        if (copy == 0)
          for (;;) ::pause();
        std::printf("%d %d\n", child->pid(), static_cast<int>(copy));
        std::fflush(stdout);
        for (;;) ::pause();
      },
      asio::detached);
  io.run();
  return 1;
}
