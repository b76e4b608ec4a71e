// Host cost per request: JSON-RPC round trips through real pipes to a minimal C++ echo peer, on
// one CPU, beside the floor of the same round trips made with blocking write() and read().
// The host runs as the program runs a plugin: the runtime's two scheduler threads and its
// session loop, the client, stdin writer and stdout reader on one strand of that loop; the same
// strand over the scheduler threads is shown beside it. Prints the time and the context
// switches (host and peer together) per round trip, and the ratio of the host to the floor.
// Run: rpc_roundtrip_bench [requests [host]]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>

#include "core/plugins/rpc/bench/bench_peer.hpp"
#include "core/plugins/rpc/rpc_client.hpp"
#include "core/plugins/rpc/transport.hpp"
#include "core/runtime/runtime.hpp"

namespace asio = boost::asio;
using namespace plivor::plugins;

namespace {

// Answers every request line with an empty result for its id, one write per answer.
[[noreturn]] void echo_peer(int in, int out) {
  std::vector<char> buf(1 << 16);
  std::string pending;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n <= 0) ::_exit(0);
    pending.append(buf.data(), static_cast<std::size_t>(n));
    std::size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      const std::size_t at = pending.find("\"id\":", start);
      std::string id = "0";
      if (at != std::string::npos && at < nl) {
        const std::size_t from = at + 5, to = pending.find_first_not_of("0123456789", from);
        id = pending.substr(from, to - from);
      }
      const std::string answer = "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":{}}\n";
      if (::write(out, answer.data(), answer.size()) < 0) ::_exit(1);
      start = nl + 1;
    }
    pending.erase(0, start);
  }
}

using bench::Peer;
using bench::stop_peer;

Peer start_peer() {
  return bench::start_peer([] { echo_peer(0, 1); });
}

// The floor: the same request text, written and answered with one blocking call each way.
double floor_round_trip_us(int requests) {
  Peer peer = start_peer();
  std::vector<char> buf(4096);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= requests; ++i) {
    const std::string line = encode_request(static_cast<std::uint64_t>(i), "ping", nlohmann::json::object()) + "\n";
    if (::write(peer.to_peer, line.data(), line.size()) < 0) std::exit(3);
    std::size_t got = 0;
    while (got == 0 || buf[got - 1] != '\n') {
      const ssize_t n = ::read(peer.from_peer, buf.data() + got, buf.size() - got);
      if (n <= 0) std::exit(3);
      got += static_cast<std::size_t>(n);
    }
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  stop_peer(peer);
  return us / requests;
}

// Context switches of this process (every thread) and of the peer, so far.
long switches_of(pid_t peer) {
  rusage own{};
  ::getrusage(RUSAGE_SELF, &own);
  long total = own.ru_nvcsw + own.ru_nivcsw;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(peer));
  if (FILE* f = std::fopen(path, "r")) {
    char line[256];
    long n = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 || std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1)
        total += n;
    std::fclose(f);
  }
  return total;
}

struct HostFigures {
  double mean_us = 0;
  double median_us = 0;
  double switches = 0;  // per round trip
  int failures = 0;
};

// The host as a plugin run has it: the program's runtime, and the caller, stdin writer and
// stdout reader on one strand, of the session loop or (`session_loop` false) of the scheduler.
HostFigures host_round_trip(int requests, bool session_loop) {
  Peer peer = start_peer();
  plivor::runtime::Runtime runtime({.threads = 2, .blocking_threads = 1, .session_loop = session_loop});
  auto ex = runtime.session_executor();
  auto stdin_ends = StdinQueue::make(ex, stdin_queue_capacity);
  auto out_ends = OutputChannel::make(ex, output_channel_capacity);
  auto pending = std::make_shared<PendingTable>();
  RpcClient client(stdin_ends.senders[0], pending);
  stdin_ends.senders.clear();
  asio::posix::stream_descriptor to_peer(ex, std::exchange(peer.to_peer, -1));
  asio::posix::stream_descriptor from_peer(ex, std::exchange(peer.from_peer, -1));
  to_peer.non_blocking(true);
  from_peer.non_blocking(true);
  auto strand = asio::make_strand(ex);
  auto writer = plivor::runtime::spawn_on_strand(strand, write_plugin_stdin(std::move(to_peer), std::move(stdin_ends.receiver)));
  auto reader = plivor::runtime::spawn_on_strand(strand, read_plugin_stdout(std::move(from_peer), pending, out_ends.senders[0]));
  out_ends.senders.clear();

  HostFigures figures;
  std::vector<double> rtt_us;
  rtt_us.reserve(static_cast<std::size_t>(requests));
  auto body = [&]() -> asio::awaitable<void> {
    const long switches_before = switches_of(peer.pid);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      std::string method = "ping";
      nlohmann::json params = nlohmann::json::object();
      auto r = co_await client.request(std::move(method), std::move(params), std::chrono::seconds(10));
      if (!r) ++figures.failures;
      rtt_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    figures.mean_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / requests;
    figures.switches = static_cast<double>(switches_of(peer.pid) - switches_before) / requests;
    client.release();
  };
  plivor::runtime::spawn_on_strand(strand, body()).wait();
  writer.wait();
  reader.abort();
  std::sort(rtt_us.begin(), rtt_us.end());
  figures.median_us = rtt_us.empty() ? 0.0 : rtt_us[rtt_us.size() / 2];
  stop_peer(peer);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
  std::signal(SIGPIPE, SIG_IGN);
  bench::pin_to_one_cpu();
  // "host" runs only the host's round trips, for counting its system calls from outside.
  const bool host_only = argc > 2 && std::string(argv[2]) == "host";
  if (!host_only) floor_round_trip_us(requests / 10);  // warm-up
  const double floor_us = host_only ? 1.0 : floor_round_trip_us(requests);
  const HostFigures host = host_round_trip(requests, true);
  const HostFigures scheduler = host_only ? HostFigures{} : host_round_trip(requests, false);
  std::printf("requests: %d, failures: %d\n", requests, host.failures + scheduler.failures);
  std::printf("floor (blocking write and read): %.2f us per round trip\n", floor_us);
  std::printf("host (session loop, as the program runs it): %.2f us per round trip, median %.2f us, %.2f context switches\n",
              host.mean_us, host.median_us, host.switches);
  if (!host_only)
    std::printf("host (strand on the scheduler threads): %.2f us per round trip, median %.2f us, %.2f context switches\n",
                scheduler.mean_us, scheduler.median_us, scheduler.switches);
  std::printf("host / floor: %.2fx\n", host.mean_us / floor_us);
  return host.failures + scheduler.failures == 0 ? 0 : 1;
}
