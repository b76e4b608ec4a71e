// The real MCP endpoint with the test tool set, for the tests that talk to it over loopback.
//   mcp_test_server <data folder> [--port N]
// Logs to <data folder>/logs, prints "listening http://127.0.0.1:<port>/mcp" once bound (or the
// start error on standard error, exit 1), and ends with 0 on SIGINT or SIGTERM.
#include "core/logging/init.hpp"
#include "core/mcp/start.hpp"
#include "core/mcp/tests/test_tools.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  using namespace plivor;
  if (argc < 2) {
    std::fprintf(stderr, "usage: mcp_test_server <data folder> [--port N]\n");
    return 2;
  }
  std::uint16_t port = 0;
  if (argc == 4 && std::string(argv[2]) == "--port") port = static_cast<std::uint16_t>(std::stoi(argv[3]));
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto log = logging::init_logging(argv[1]);
  if (!log) return 1;
  int code = 0;
  {
    runtime::Runtime rt;
    mcp::EndpointOptions options;
    options.port = port;
    auto started = boost::asio::co_spawn(rt.executor(), mcp::run_mcp_server(rt, mcp::testing::test_server(), options),
                                         boost::asio::use_future);
    auto endpoint = started.get();
    if (!endpoint) {
      std::fprintf(stderr, "failed to start the MCP server\n");
      code = 1;
    } else {
      std::printf("listening http://127.0.0.1:%u/mcp\n", endpoint->local_endpoint().port());
      std::fflush(stdout);
      int sig = 0;
      sigwait(&stop, &sig);
    }
    endpoint.reset();
    rt.stop();
  }
  return code;
}
