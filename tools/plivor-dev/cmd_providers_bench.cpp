// plivor-dev providers-bench [--kinds cpu,memory] [--seconds N]: what the providers cost. The
// process CPU time of 1 and of 8 subscribed plugins at 250 ms (fake clients whose stdin writers
// drain into a pipe read by a child process), minus an idle baseline, per tick of all kinds,
// with the runtime shaped as the program's (the writers on its session loop) and the context
// switches per tick on stderr;
// and the anchor, a bare loop that reads the kinds' kernel files once with the same parsers,
// for media one GetAll of a player's properties over GDBus (a player must be on the session
// bus), for audio one round trip asking the sound server for the default sink. Each anchor is
// also measured paced, once per 250 ms on a sleeping thread: the least a sample can cost here,
// and the yardstick of the goals (a sample at most 2x its paced anchor for the kernel kinds and
// media, 1.5x for audio; 8 plugins at most 1.5x one). stderr says whether each goal is met.
// Prints one JSON line {"kinds","anchorUs","sampleUs","perPluginUs","ratio","pluginRatio",
// "pacedAnchorUs","pacedRatio","pacedGoal","pluginGoal","met"}.
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "core/json/writer.hpp"
#include "core/plugins/rpc/transport.hpp"
#include "core/providers/cpu.hpp"
#include "core/providers/hub.hpp"
#include "core/providers/linux/gdbus_call.hpp"
#include "core/providers/linux/kernel_file.hpp"
#include "core/providers/media.hpp"

#include <pulse/pulseaudio.h>
#include "core/runtime/runtime.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace providers = plivor::providers;
namespace plugins = plivor::plugins;
using namespace std::chrono_literals;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"providers-bench", "[--kinds cpu,memory] [--seconds N]",
                                   "measure the CPU time of provider samples for 1 and 8 plugins against a bare read",
                                   &run};

constexpr std::uint64_t interval_ms = 250;
constexpr double plugin_goal = 1.5;

// How many times its paced anchor a sample of `kind` may cost.
double paced_goal(providers::ProviderKind kind) { return kind == providers::ProviderKind::audio ? 1.5 : 2.0; }

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Context switches of every thread of the process so far.
long context_switches() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Process CPU seconds spent while `seconds` of wall time pass; `switches`, when given, gets the
// context switches in that time.
double process_cpu_over(double seconds, long* switches = nullptr) {
  const long switched = context_switches();
  const double before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double spent = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - before;
  if (switches) *switches = context_switches() - switched;
  return spent;
}

// One read of every kind's kernel files with the parsers the sources use.
void bare_read(const std::vector<providers::ProviderKind>& kinds, std::string& buffer) {
  namespace detail = providers::detail;
  for (auto kind : kinds) {
    switch (kind) {
      case providers::ProviderKind::cpu:
        detail::read_kernel_file("/proc/stat", buffer, 1 << 20);
        (void)providers::parse_proc_stat(buffer);
        break;
      case providers::ProviderKind::memory:
        detail::read_kernel_file("/proc/meminfo", buffer, 1 << 20);
        (void)providers::parse_meminfo(buffer);
        break;
      case providers::ProviderKind::disk:
        detail::read_kernel_file("/proc/self/mounts", buffer, 8 << 20);
        for (const auto& m : providers::parse_mounts(buffer)) {
          struct statvfs st {};
          if (!providers::is_ignored_file_system(m.file_system)) ::statvfs(m.mount_point.c_str(), &st);
        }
        break;
      case providers::ProviderKind::network:
        detail::read_kernel_file("/proc/net/dev", buffer, 1 << 20);
        (void)providers::parse_net_dev(buffer);
        break;
      default: break;
    }
  }
}

// An anchor measured two ways: in a hot loop, which is the goal's yardstick, and paced, once
// every interval on a thread that sleeps in between. The paced figure carries the wake-up and
// the cold caches every real sample pays, so no sampler here can cost less than it.
struct Anchor {
  double hot_us = 0;
  double paced_us = 0;
  double paced_switches = 0;  // context switches per paced call
};

// Process CPU per call: the bus and the sound server's client libraries work on threads of
// their own. Nothing else runs in the process while the anchors are measured.
template <class Call>
Anchor measure_anchor(Call call, int rounds, double paced_seconds) {
  Anchor out;
  for (int i = 0; i < rounds / 10; ++i) call();
  double before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  for (int i = 0; i < rounds; ++i) call();
  out.hot_us = (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - before) / rounds * 1e6;

  const int ticks = std::max(1, static_cast<int>(paced_seconds * 1000.0 / interval_ms));
  auto next = std::chrono::steady_clock::now();
  const long switched = context_switches();
  before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  for (int i = 0; i < ticks; ++i) {
    next += std::chrono::milliseconds(interval_ms);
    std::this_thread::sleep_until(next);
    call();
  }
  out.paced_us = (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - before) / ticks * 1e6;
  out.paced_switches = static_cast<double>(context_switches() - switched) / ticks;
  return out;
}

Anchor kernel_anchor(const std::vector<providers::ProviderKind>& kinds, double paced_seconds) {
  std::string buffer;
  return measure_anchor([&] { bare_read(kinds, buffer); }, 5000, paced_seconds);
}

// One GetAll of the first player's properties; nothing when no player is on the bus.
std::optional<Anchor> media_anchor(double paced_seconds) {
  providers::GdbusContext context;
  auto connection = context.connect_session_bus();
  if (!connection) return std::nullopt;
  std::optional<Anchor> out;
  auto names = context.call(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "ListNames", nullptr, G_VARIANT_TYPE("(as)"));
  std::vector<std::string> all;
  if (names) {
    GVariantIter* iter = nullptr;
    g_variant_get(names->get(), "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) all.emplace_back(name);
    g_variant_iter_free(iter);
  }
  auto players = providers::mpris_player_names(std::move(all));
  if (!players.empty()) {
    const std::string player = players.front();
    out = measure_anchor(
        [&] {
          (void)context.call(*connection, player.c_str(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                             "GetAll", g_variant_new("(s)", "org.mpris.MediaPlayer2.Player"), G_VARIANT_TYPE("(a{sv})"));
        },
        2000, paced_seconds);
  }
  g_dbus_connection_close_sync(*connection, nullptr, nullptr);
  g_object_unref(*connection);
  return out;
}

// One pa_context_get_sink_info_by_name round trip for the default sink; nothing without a server.
std::optional<Anchor> audio_anchor(double paced_seconds) {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "plivor-bench");
  std::optional<Anchor> out;
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_context_state_t state;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
      pa_mainloop_iterate(loop, 1, nullptr);
    if (state == PA_CONTEXT_READY) {
      struct Round {
        std::string sink;
        bool done = false;
      } round;
      pa_operation_unref(pa_context_get_server_info(
          context,
          [](pa_context*, const pa_server_info* info, void* data) {
            auto* r = static_cast<Round*>(data);
            if (info && info->default_sink_name) r->sink = info->default_sink_name;
            r->done = true;
          },
          &round));
      while (!round.done) pa_mainloop_iterate(loop, 1, nullptr);
      if (!round.sink.empty()) {
        out = measure_anchor(
            [&] {
              round.done = false;
              pa_operation_unref(pa_context_get_sink_info_by_name(
                  context, round.sink.c_str(),
                  [](pa_context*, const pa_sink_info*, int eol, void* data) {
                    if (eol) static_cast<Round*>(data)->done = true;
                  },
                  &round));
              while (!round.done) pa_mainloop_iterate(loop, 1, nullptr);
            },
            2000, paced_seconds);
      }
    }
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return out;
}

// A plugin as the host sees it: an RPC client whose stdin writer writes into the drain pipe.
struct FakePlugin {
  plugins::RpcClient client;
  plivor::runtime::TaskHandle<void> writer;
  std::vector<std::function<void()>> stops;
};

FakePlugin start_plugin(plivor::runtime::Runtime& runtime, int pipe_fd) {
  auto queue = plugins::StdinQueue::make(runtime.session_executor(), plugins::stdin_queue_capacity);
  plugins::RpcClient client(queue.senders[0], std::make_shared<plugins::PendingTable>());
  boost::asio::posix::stream_descriptor out(runtime.session_executor(), ::dup(pipe_fd));
  // On a strand of the session loop, as a plugin's run puts its writer.
  auto writer = runtime.spawn_on(plivor::runtime::detail::make_task_strand(runtime.session_executor()),
                                 plugins::write_plugin_stdin(std::move(out), std::move(queue.receiver)));
  return FakePlugin{std::move(client), std::move(writer), {}};
}

// CPU seconds per tick of all kinds with `count` plugins subscribed, less the idle cost.
double subscribed_cost(plivor::runtime::Runtime& runtime, providers::ProviderHub& hub,
                       const std::vector<providers::ProviderKind>& kinds, int count, int pipe_fd, double seconds,
                       double idle_per_second) {
  std::vector<FakePlugin> plugins_running;
  for (int i = 0; i < count; ++i) {
    plugins_running.push_back(start_plugin(runtime, pipe_fd));
    for (auto kind : kinds) plugins_running.back().stops.push_back(hub.subscribe(kind, interval_ms, plugins_running.back().client));
  }
  std::this_thread::sleep_for(1s);  // past the first CPU sample's 200 ms
  long switches = 0;
  const double spent = process_cpu_over(seconds, &switches);
  for (auto& p : plugins_running) {
    for (auto& stop : p.stops) stop();
    p.writer.abort();
  }
  for (auto kind : kinds)
    while (hub.subscriber_count({interval_ms, kind})) std::this_thread::sleep_for(10ms);
  const double ticks = seconds * 1000.0 / interval_ms;
  std::fprintf(stderr, "  %.2f context switches per tick\n", static_cast<double>(switches) / ticks);
  return (spent - idle_per_second * seconds) / ticks;
}

double rounded(double value) { return std::round(value * 100) / 100; }

int run(std::span<const std::string_view> args) {
  std::vector<providers::ProviderKind> kinds = {providers::ProviderKind::cpu, providers::ProviderKind::memory};
  double seconds = 10;
  if (args.size() % 2 != 0) return plivor::dev::usage_error(command);
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string value(args[i + 1]);
    if (args[i] == "--kinds") {
      kinds.clear();
      for (std::size_t at = 0; at <= value.size();) {
        const auto comma = std::min(value.find(',', at), value.size());
        auto kind = providers::parse_provider_kind(std::string_view(value).substr(at, comma - at));
        if (!kind || *kind == providers::ProviderKind::battery) {
          std::fprintf(stderr, "providers-bench measures cpu, memory, disk, network, media and audio\n");
          return 1;
        }
        kinds.push_back(*kind);
        at = comma + 1;
      }
    } else if (args[i] == "--seconds") {
      seconds = std::strtod(value.c_str(), nullptr);
      if (!(seconds > 0)) return plivor::dev::usage_error(command);
    } else {
      return plivor::dev::usage_error(command);
    }
  }

  // The plugins' end of the pipe is a child process, so reading it costs this process nothing.
  int fds[2];
  if (::pipe(fds) != 0) {
    std::perror("pipe");
    return 1;
  }
  const pid_t drain = ::fork();
  if (drain == 0) {
    ::close(fds[1]);
    char sink[65536];
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
    ::_exit(0);
  }
  ::close(fds[0]);
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<providers::ProviderKind> kernel_kinds;
  Anchor anchor;
  double allowed_us = 0;  // what the goals allow a sample of all kinds, from each kind's paced anchor
  const auto add = [&](const char* what, Anchor a, double goal) {
    std::fprintf(stderr, "%s anchor %.1f us hot, %.1f us paced, %.2f context switches per paced call\n", what, a.hot_us,
                 a.paced_us, a.paced_switches);
    anchor.hot_us += a.hot_us;
    anchor.paced_us += a.paced_us;
    allowed_us += goal * a.paced_us;
  };
  for (auto kind : kinds) {
    const bool media = kind == providers::ProviderKind::media;
    if (!media && kind != providers::ProviderKind::audio) {
      kernel_kinds.push_back(kind);
      continue;
    }
    auto measured = media ? media_anchor(seconds) : audio_anchor(seconds);
    if (!measured) {
      std::fprintf(stderr, "providers-bench --kinds %s needs %s; none was found\n", media ? "media" : "audio",
                   media ? "a media player on the session bus" : "a sound server with a default sink");
      return 1;
    }
    add(media ? "media (one GetAll of a player)" : "audio (one sink info round trip)", *measured, paced_goal(kind));
  }
  if (!kernel_kinds.empty())
    add("kernel files (one read with the parsers)", kernel_anchor(kernel_kinds, seconds), paced_goal(kernel_kinds.front()));
  std::fprintf(stderr, "anchor %.1f us hot; paced once every %llu ms on a sleeping thread it costs %.1f us, the least a sample can cost here\n",
               anchor.hot_us, static_cast<unsigned long long>(interval_ms), anchor.paced_us);
  double sample_1 = 0, sample_8 = 0;
  {
    plivor::runtime::Runtime runtime({.threads = 2, .blocking_threads = 2, .session_loop = true});
    auto hub = providers::ProviderHub::create(runtime, providers::make_provider_sources());
    std::fprintf(stderr, "idle baseline for %.1f s\n", seconds);
    const double idle = process_cpu_over(seconds) / seconds;
    std::fprintf(stderr, "1 plugin for %.1f s\n", seconds);
    sample_1 = subscribed_cost(runtime, *hub, kinds, 1, fds[1], seconds, idle);
    std::fprintf(stderr, "8 plugins for %.1f s\n", seconds);
    sample_8 = subscribed_cost(runtime, *hub, kinds, 8, fds[1], seconds, idle);
    runtime.stop();
  }
  ::close(fds[1]);
  ::waitpid(drain, nullptr, 0);

  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kinds"] = nlohmann::ordered_json::array();
  for (auto kind : kinds) out["kinds"].push_back(providers::provider_kind_name(kind));
  const double sample_us = sample_1 * 1e6, sample_8_us = sample_8 * 1e6;
  out["anchorUs"] = rounded(anchor.hot_us);
  out["sampleUs"] = rounded(sample_us);
  out["perPluginUs"] = rounded((sample_8_us - sample_us) / 7);
  out["ratio"] = rounded(sample_us / anchor.hot_us);
  out["pluginRatio"] = rounded(sample_8_us / sample_us);
  const double paced_ratio = sample_us / anchor.paced_us, goal = allowed_us / anchor.paced_us;
  const double plugin_ratio = sample_8_us / sample_us;
  const bool sample_met = paced_ratio <= goal, plugins_met = plugin_ratio <= plugin_goal;
  out["pacedAnchorUs"] = rounded(anchor.paced_us);
  out["pacedRatio"] = rounded(paced_ratio);
  out["pacedGoal"] = rounded(goal);
  out["pluginGoal"] = plugin_goal;
  out["met"] = sample_met && plugins_met;
  std::fprintf(stderr, "sampleUs is %.1fx the paced anchor\n", paced_ratio);
  std::fprintf(stderr, "goal: a sample at most %.2fx the paced anchor: %.1f us of %.1f us allowed, %.2fx, %s\n", goal,
               sample_us, allowed_us, paced_ratio, sample_met ? "met" : "not met");
  std::fprintf(stderr, "goal: 8 plugins at most %.1fx one plugin: %.1f us against %.1f us, %.2fx (%.1f us per added plugin), %s\n",
               plugin_goal, sample_8_us, sample_us, plugin_ratio, (sample_8_us - sample_us) / 7,
               plugins_met ? "met" : "not met");
  std::printf("%s\n", plivor::json::to_compact(out).c_str());
  return 0;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
