// Request/answer round trips from the host's client and transport, pinned to two CPUs, to two
// Python peers in the same run: the bare readline/print(flush=True) echo and a plugin written
// against the SDK (command.call, read and answered on the thread that runs its handlers, and
// ping). The host runs on the program's session loop; the SDK's command.call is also
// shown with its strand on the scheduler threads. The floor is the bare echo driven with one
// blocking write and read per request. Prints the median and the rate of each, the SDK's ratio
// to the echo through the host and to the floor.
// Run: sdk_roundtrip_bench [requests per round]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include <optional>

#include <boost/asio/strand.hpp>

#include "core/plugins/process/child_process.hpp"
#include "core/plugins/rpc/bench/bench_peer.hpp"
#include "core/plugins/rpc/rpc_client.hpp"
#include "core/plugins/rpc/transport.hpp"
#include "core/runtime/runtime.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace plivor::plugins;

namespace {

struct Figures {
  double median_us = 0;
  double per_second = 0;
  int failures = 0;
};

// Keeps the benchmark and every child on the first two CPUs this process may use.
int pin_to_two_cpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  cpu_set_t two;
  CPU_ZERO(&two);
  int picked = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && picked < 2; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++picked;
    }
  return sched_setaffinity(0, sizeof two, &two) == 0 ? picked : 0;
}

// The host as the program runs a plugin: the runtime's scheduler threads and its session loop,
// the caller, stdin writer and stdout reader on one strand of that loop (of the scheduler's
// threads when `session_loop` is false).
Figures measure(const std::string& script, bool sdk, const std::string& method, int requests, bool session_loop) {
  const fs::path source = plivor::source_dir();
  process::ProcessCommand command;
  command.program = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  command.args = {(source / "resources" / "sdk" / "bench" / script).string()};
  command.env = {{"PYTHONPATH", (source / "resources" / "sdk" / "python").string()}};
  command.stderr_mode = process::Stdio::inherit;
  plivor::runtime::Runtime runtime({.threads = 2, .blocking_threads = 1, .session_loop = session_loop});
  auto strand = asio::make_strand(runtime.session_executor());

  Figures f;
  std::vector<double> rtt_us;
  rtt_us.reserve(static_cast<std::size_t>(requests));
  auto body = [](asio::any_io_executor strand, const process::ProcessCommand& command, const std::string& script,
                 bool sdk, std::string method, int requests, Figures& f,
                 std::vector<double>& rtt_us) -> asio::awaitable<void> {
    auto child = co_await process::ChildProcess::spawn(command);
    if (!child) {
      std::fprintf(stderr, "cannot start %s: %s\n", script.c_str(), child.error().c_str());
      std::exit(1);
    }
    auto stdin_ends = StdinQueue::make(strand, stdin_queue_capacity);
    auto out_ends = OutputChannel::make(strand, output_channel_capacity);
    auto pending = std::make_shared<PendingTable>();
    RpcClient client(stdin_ends.senders[0], pending);
    stdin_ends.senders.clear();
    auto writer = plivor::runtime::spawn_on_strand(
        strand, write_plugin_stdin(std::move(*child->take_stdin()), std::move(stdin_ends.receiver)));
    auto reader = plivor::runtime::spawn_on_strand(
        strand, read_plugin_stdout(std::move(*child->take_stdout()), pending, out_ends.senders[0]));
    out_ends.senders.clear();
    if (sdk) {
      nlohmann::json init = nlohmann::json::object();
      init["protocolVersion"] = 1;
      auto answer = co_await client.request(std::string("initialize"), std::move(init), std::chrono::seconds(10));
      if (!answer) ++f.failures;
    }
    auto start = std::chrono::steady_clock::now();
    for (int i = -requests / 10; i < requests; ++i) {  // the negative ones warm up
      nlohmann::json params = nlohmann::json::object();
      if (method != "ping") {
        params["arguments"]["n"] = i;
        params["command"] = std::string("echo");
      }
      const auto t0 = std::chrono::steady_clock::now();
      if (i == 0) start = t0;
      auto r = co_await client.request(method, std::move(params), std::chrono::seconds(10));
      if (!r) ++f.failures;
      if (i >= 0) rtt_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    f.per_second = requests / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client.release();
    writer.abort();
    reader.abort();
    child->kill_group();
  };
  plivor::runtime::spawn_on_strand(strand, body(strand, command, script, sdk, method, requests, f, rtt_us)).wait();
  std::sort(rtt_us.begin(), rtt_us.end());
  f.median_us = rtt_us.empty() ? 0 : rtt_us[rtt_us.size() / 2];
  return f;
}

// The floor: the bare echo peer driven with one blocking write and read per request, the same
// command.call lines, no event loop.
Figures measure_floor(int requests) {
  const fs::path source = plivor::source_dir();
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string script = (source / "resources" / "sdk" / "bench" / "echo_peer.py").string();
  bench::Peer peer = bench::start_peer([&] { ::execlp(python.c_str(), python.c_str(), script.c_str(), nullptr); });
  Figures f;
  std::vector<double> rtt_us;
  rtt_us.reserve(static_cast<std::size_t>(requests));
  std::vector<char> buf(1 << 16);
  auto start = std::chrono::steady_clock::now();
  for (int i = -requests / 10; i < requests; ++i) {
    nlohmann::json params = nlohmann::json::object();
    params["arguments"]["n"] = i;
    params["command"] = std::string("echo");
    const std::string line = encode_request(static_cast<std::uint64_t>(i + requests), "command.call", params) + "\n";
    const auto t0 = std::chrono::steady_clock::now();
    if (i == 0) start = t0;
    if (::write(peer.to_peer, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ++f.failures;
    std::size_t got = 0;
    while (got == 0 || buf[got - 1] != '\n') {
      const ssize_t n = ::read(peer.from_peer, buf.data() + got, buf.size() - got);
      if (n <= 0) {
        ++f.failures;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    if (i >= 0) rtt_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  f.per_second = requests / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bench::stop_peer(peer);
  std::sort(rtt_us.begin(), rtt_us.end());
  f.median_us = rtt_us.empty() ? 0 : rtt_us[rtt_us.size() / 2];
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int cpus = pin_to_two_cpus();
  std::printf("pinned to %d CPUs, %d requests per round, best of 3 rounds\n", cpus, requests);
  struct Peer {
    const char* label;
    const char* script;
    bool sdk;
    const char* method;
    bool session_loop;
  };
  const Peer peers[] = {{"bare echo peer, command.call", "echo_peer.py", false, "command.call", true},
                        {"SDK plugin, command.call", "sdk_peer.py", true, "command.call", true},
                        {"SDK plugin, ping", "sdk_peer.py", true, "ping", true},
                        {"SDK command.call, scheduler", "sdk_peer.py", true, "command.call", false}};
  constexpr int count = sizeof peers / sizeof peers[0];
  Figures best[count];
  Figures floor;
  int failures = 0;
  std::vector<double> floor_ratios;
  for (int round = 0; round < 3; ++round) {
    Figures round_floor = measure_floor(requests);  // interleaved, so every peer feels the same machine load
    failures += round_floor.failures;
    if (round == 0 || round_floor.median_us < floor.median_us) floor = round_floor;
    for (int i = 0; i < count; ++i) {
      Figures f = measure(peers[i].script, peers[i].sdk, peers[i].method, requests, peers[i].session_loop);
      failures += f.failures;
      if (round == 0 || f.median_us < best[i].median_us) best[i] = f;
      if (i == 1) floor_ratios.push_back(f.median_us / round_floor.median_us);
    }
  }
  std::printf("%-30s median %7.1f us, %8.0f round trips/s\n", "floor: blocking echo, no loop", floor.median_us,
              floor.per_second);
  for (int i = 0; i < count; ++i)
    std::printf("%-30s median %7.1f us, %8.0f round trips/s\n", peers[i].label, best[i].median_us, best[i].per_second);
  const double ratio = best[1].median_us / best[0].median_us;
  std::printf("SDK command.call / bare echo: %.2fx (target: within 2x)\n", ratio);
  std::sort(floor_ratios.begin(), floor_ratios.end());
  std::printf("SDK command.call / floor: best %.2fx; rounds from %.2fx to %.2fx\n", best[1].median_us / floor.median_us,
              floor_ratios.front(), floor_ratios.back());
  std::printf("failures: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
