// plivor-dev embed-serve [--seconds N]: starts the private media embed server as setup does and
// prints "embed root <url>" and "embed origin <origin>", then serves until SIGINT, SIGTERM or
// the end of N seconds, and stops it as dropping its handle does.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/embed/embed_server.hpp"
#include "core/runtime/runtime.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"embed-serve", "[--seconds N]",
                                   "serve the private media embed page on 127.0.0.1 and print its root and origin", &run};

int run(std::span<const std::string_view> args) {
  std::optional<double> seconds;
  if (args.size() == 2 && args[0] == "--seconds") {
    char* end = nullptr;
    const std::string text(args[1]);
    seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(*seconds > 0)) return plivor::dev::usage_error(command);
  } else if (!args.empty()) {
    return plivor::dev::usage_error(command);
  }

  // Signals are taken by this thread only: block them before the runtime's threads exist.
  const sigset_t stop_signals = plivor::dev::block_stop_signals();
  plivor::runtime::Runtime runtime({2, 1});
  auto server = plivor::embed::start_embed_server(runtime);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().message().c_str());
    return 1;
  }
  std::printf("embed root %s\nembed origin %s\n", plivor::embed::embed_root_url(*server).c_str(),
              plivor::embed::embed_server_origin(*server).c_str());
  std::fflush(stdout);

  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    timespec wait{0, 100'000'000};
    if (sigtimedwait(&stop_signals, nullptr, &wait) > 0) break;
    if (seconds && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= *seconds) break;
  }
  auto task = server->task();
  server = std::unexpected(plivor::embed::EmbedError{});  // drops the handle: the server drains and stops
  task.wait();
  return 0;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
