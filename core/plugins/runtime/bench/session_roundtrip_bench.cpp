// A plugin's own requests and their answers, as the program runs a plugin: the C++ peer (this
// program started again as a plugin) sends `settings.get` one at a time and waits for each
// answer, while the host runs the plugin's whole run (launch, session, stdio tasks) on the
// runtime's session loop. Beside it, in the same rounds: the same run on a strand of the
// scheduler's threads, and the floor, a host that answers with one blocking read and write.
// Prints the time and the context switches (host and peer together) per round trip, on one CPU.
// Run: plugins_session_roundtrip_bench [requests [rounds [session]]]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/strand.hpp>

#include "core/plugins/rpc/bench/bench_peer.hpp"
#include "core/plugins/runtime/launch.hpp"
#include "core/runtime/runtime.hpp"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace plivor::plugins;

namespace {

long own_switches() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ::_exit(1);
    done += static_cast<std::size_t>(n);
  }
}

// Lines of a blocking fd, one at a time.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  bool next(std::string& line) {
    for (;;) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return true;
      }
      char buf[8192];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

std::string id_of(const std::string& line) {
  const auto at = line.find("\"id\":");
  if (at == std::string::npos) return {};
  const auto from = at + 5, to = line.find_first_not_of("0123456789", from);
  return line.substr(from, to - from);
}

bool is_request(const std::string& line) { return line.find("\"method\":") != std::string::npos && !id_of(line).empty(); }

// The plugin: answers the host's requests with an empty result, sends its own and times them;
// leaves on `shutdown` or the end of its input.
[[noreturn]] void run_peer(int requests, const char* result_path) {
  Lines in(0);
  std::string line;
  auto answer = [](const std::string& request) {
    write_all(1, "{\"id\":" + id_of(request) + ",\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    return request.find("\"method\":\"shutdown\"") == std::string::npos;
  };
  while (in.next(line)) {  // until initialize
    if (!is_request(line)) continue;
    answer(line);
    if (line.find("\"method\":\"initialize\"") != std::string::npos) break;
  }
  auto request = [&](int id) {
    write_all(1, "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\",\"method\":\"settings.get\",\"params\":{}}\n");
    const std::string want = std::to_string(id);
    while (in.next(line)) {
      if (is_request(line)) {
        if (!answer(line)) ::_exit(0);
      } else if (line.find("\"method\":") == std::string::npos && id_of(line) == want) {
        return;
      }
    }
    ::_exit(1);
  };
  for (int i = 1; i <= requests / 10; ++i) request(i);  // warm-up
  const long switches_before = own_switches();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= requests; ++i) request(requests + i);
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  const long switches = own_switches() - switches_before;
  {
    std::ofstream out(std::string(result_path) + ".part");
    out << us / requests << ' ' << static_cast<double>(switches) / requests << '\n';
  }
  fs::rename(std::string(result_path) + ".part", result_path);
  write_all(1, "{\"jsonrpc\":\"2.0\",\"method\":\"log\",\"params\":{\"message\":\"done\"}}\n");
  while (in.next(line))
    if (is_request(line) && !answer(line)) ::_exit(0);
  ::_exit(0);
}

struct Figures {
  double us = 0;        // per round trip
  double switches = 0;  // per round trip, host and peer
};

Figures read_result(const fs::path& path) {
  Figures f;
  std::ifstream in(path);
  in >> f.us >> f.switches;
  return f;
}

// False when the run ended first, or after a minute.
template <class Task>
bool wait_for_file(const fs::path& path, const Task& run) {
  for (int i = 0; i < 60000 && !run.is_finished(); ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The floor: a host that answers each line with one blocking write, as soon as it reads it.
Figures floor_round_trip(const std::string& self, int requests, const fs::path& result) {
  const std::string n = std::to_string(requests);
  bench::Peer peer = bench::start_peer(
      [&] { ::execl(self.c_str(), self.c_str(), "peer", n.c_str(), result.c_str(), nullptr); });
  const long switches_before = own_switches();
  write_all(peer.to_peer, "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"initialize\",\"params\":{}}\n");
  Lines lines(peer.from_peer);
  std::string line;
  long switches_at_done = 0;
  while (lines.next(line)) {
    if (is_request(line)) {
      write_all(peer.to_peer, "{\"id\":" + id_of(line) + ",\"jsonrpc\":\"2.0\",\"result\":{\"settings\":{}}}\n");
    } else if (line.find("\"done\"") != std::string::npos) {
      switches_at_done = own_switches();
      break;
    }
  }
  bench::stop_peer(peer);
  Figures f = read_result(result);
  // The warm-up's share of the host's switches is small beside the timed requests'.
  f.switches += static_cast<double>(switches_at_done - switches_before) / (requests + requests / 10);
  fs::remove(result);
  return f;
}

// The plugin's run as the supervisor starts it, on the session loop or a scheduler strand.
Figures host_round_trip(const std::string& self, int requests, const fs::path& root, bool session_loop) {
  const fs::path result = root / "result";
  plivor::runtime::Runtime runtime({.threads = 2, .blocking_threads = 1, .session_loop = session_loop});
  RunContext context;
  context.manifest.id = "bench";
  context.plugin_dir = root;
  context.data_root = root;
  context.events = PluginEventPublisher::create();
  auto strand = asio::make_strand(runtime.session_executor());
  auto control = ControlChannel::make(strand, control_channel_capacity);
  PluginLogWriter log = open_plugin_log(context.logs_dir(), context.plugin_id());
  process::ProcessCommand command;
  command.program = self;
  command.args = {"peer", std::to_string(requests), result.string()};
  auto run = [](const RunContext& context, ControlReceiver control, PluginLogWriter& log,
                process::ProcessCommand command) -> asio::awaitable<std::optional<std::string>> {
    auto child = co_await process::ChildProcess::spawn(command);
    if (!child) co_return child.error();
    co_return co_await run_plugin_process(context, control, log, std::move(*child));
  };
  const long switches_before = own_switches();
  auto task = runtime.spawn_on(strand, run(context, std::move(control.receiver), log, command));
  if (!wait_for_file(result, task)) {
    std::fprintf(stderr, "the run ended before its requests: %s\n", task.wait().value_or("stopped").c_str());
    std::exit(4);
  }
  const long switches_at_done = own_switches();
  control.senders.clear();  // Stop: the session's orderly shutdown
  if (auto failure = task.wait()) std::fprintf(stderr, "run failed: %s\n", failure->c_str());
  Figures f = read_result(result);
  f.switches += static_cast<double>(switches_at_done - switches_before) / (requests + requests / 10);
  fs::remove(result);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "peer") run_peer(std::max(1, std::atoi(argv[2])), argv[3]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // "session" runs only the session loop's rounds, for profiling the host from outside.
  const bool session_only = argc > 3 && std::string(argv[3]) == "session";
  std::signal(SIGPIPE, SIG_IGN);
  bench::pin_to_one_cpu();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  char pattern[] = "/tmp/plivor-session-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const fs::path root = pattern;
  std::printf("%d requests per round; per round trip: us, context switches (host and peer)\n", requests);
  std::printf("%-6s %-22s %-22s %-22s %s\n", "round", "floor (blocking)", "session loop", "scheduler strand",
              "session / floor");
  std::vector<double> ratios;
  for (int round = 1; round <= rounds; ++round) {  // interleaved, so each feels the same load
    const Figures floor = session_only ? Figures{1, 0} : floor_round_trip(self, requests, root / "result");
    const Figures loop = host_round_trip(self, requests, root, true);
    const Figures scheduler = session_only ? Figures{} : host_round_trip(self, requests, root, false);
    ratios.push_back(loop.us / floor.us);
    std::printf("%-6d %7.2f us %5.2f cs    %7.2f us %5.2f cs    %7.2f us %5.2f cs    %.2fx\n", round, floor.us,
                floor.switches, loop.us, loop.switches, scheduler.us, scheduler.switches, ratios.back());
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("session loop / floor: median %.2fx, from %.2fx to %.2fx\n", ratios[ratios.size() / 2], ratios.front(),
              ratios.back());
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
