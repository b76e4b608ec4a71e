// Request/answer round trips through real pipes to a minimal Python peer: prints the rate and
// the median round-trip time. Run: rpc_roundtrip_bench [requests]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/plugins/rpc/rpc_client.hpp"
#include "core/plugins/rpc/tests/peer_process.hpp"
#include "core/plugins/rpc/transport.hpp"

namespace asio = boost::asio;
using namespace plivor::plugins;

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 20000;
  asio::io_context ctx;
  auto peer = testing::start_peer(ctx.get_executor());
  auto stdin_ends = StdinQueue::make(ctx.get_executor(), stdin_queue_capacity);
  auto out_ends = OutputChannel::make(ctx.get_executor(), output_channel_capacity);
  auto pending = std::make_shared<PendingTable>();
  RpcClient client(stdin_ends.senders[0], pending);
  stdin_ends.senders.clear();
  asio::co_spawn(ctx, write_plugin_stdin(std::move(peer.stdin_pipe), std::move(stdin_ends.receiver)), asio::detached);
  asio::co_spawn(ctx, read_plugin_stdout(std::move(peer.stdout_pipe), pending, out_ends.senders[0]), asio::detached);
  out_ends.senders.clear();

  std::vector<double> rtt_us;
  double total_s = 0;
  int failures = 0;
  auto body = [&]() -> asio::awaitable<void> {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      std::string method = "ping";
      nlohmann::json params = nlohmann::json::object();
      auto r = co_await client.request(std::move(method), std::move(params), std::chrono::seconds(10));
      if (!r) ++failures;
      rtt_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    total_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ctx.stop();
  };
  asio::co_spawn(ctx, body(), asio::detached);
  ctx.run();
  std::sort(rtt_us.begin(), rtt_us.end());
  std::printf("requests: %d, failures: %d\n", requests, failures);
  std::printf("round trips per second: %.0f\n", requests / total_s);
  std::printf("median round trip: %.1f us\n", rtt_us.empty() ? 0.0 : rtt_us[rtt_us.size() / 2]);
  return failures == 0 ? 0 : 1;
}
