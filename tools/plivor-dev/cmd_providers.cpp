// plivor-dev providers <kind> [--interval MS] [--seconds N] [--power-supply-root DIR]:
// subscribes to one provider kind through the hub as a plugin would and prints every delivered
// event as one JSON line {"key","kind","data","tsMs"}. The hub's warnings go to standard error
// as "warn <message> <fields JSON>". Ctrl-C (or the end of N seconds) stops it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/json_line.hpp"
#include "core/logging/log.hpp"
#include "core/providers/hub.hpp"
#include "core/runtime/runtime.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace fs = std::filesystem;
namespace providers = plivor::providers;
namespace logging = plivor::logging;

// Runs a subscription across two sides: the main thread parses the arguments, starts the hub and
// then only waits, while a task on the runtime pulls events and prints them. Both the event task
// and the log subscriber write under one mutex. The setup order matters: signals are blocked and
// the log override is set before the runtime and hub exist, and the end undoes this by aborting
// the task, stopping the runtime and then removing the override.
int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "providers", "<kind> [--interval MS] [--seconds N] [--power-supply-root DIR]",
    "subscribe to one system data provider and print every delivered event as a JSON line", &run};

// Held over each print and its flush, so lines from different runtime threads never mix, even when
// both streams go to one terminal.
std::mutex print_mutex;

// Warnings and errors of every area, one line each on standard error.
class StderrWarnings final : public logging::Subscriber {
 public:
  bool enabled(logging::Level level, std::string_view) const override { return level >= logging::Level::warn; }
  void event(const logging::Event& e, std::span<const logging::SpanRecord* const>) override {
    std::string fields = "{";
    logging::append_json_fields(fields, e.fields);
    fields += "}";
    std::lock_guard lock(print_mutex);
    // The message is a view without a guaranteed terminator, so its length is passed along.
    std::fprintf(stderr, "%s %.*s %s\n", e.level == logging::Level::warn ? "warn" : "error",
                 static_cast<int>(e.message.size()), e.message.data(), fields.c_str());
    std::fflush(stderr);
  }
};

boost::asio::awaitable<void> print_events(providers::ProviderSubscription subscription) {
  // An empty result from next() ends the loop and with it the task.
  while (auto event = co_await subscription.next()) {
    const std::string line = plivor::json::to_compact(providers::to_json(*event));
    std::lock_guard lock(print_mutex);
    std::printf("%s\n", line.c_str());
    // Stdout into a pipe is block-buffered; without the flush a reader would get events late.
    std::fflush(stdout);
  }
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

int run(std::span<const std::string_view> args) {
  // The kind plus option pairs is an odd count, so args[i + 1] below always exists: 3 arguments
  // pass, 4 are refused.
  if (args.empty() || args.size() % 2 == 0) return plivor::dev::usage_error(command);
  const auto kind = providers::parse_provider_kind(args[0]);
  if (!kind) return fail("unknown provider kind; expected one of: cpu, memory, disk, network, battery, media, audio");
  std::uint64_t interval = 0;
  std::optional<double> seconds;
  providers::SystemRoots roots;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    const std::string value(args[i + 1]);
    if (args[i] == "--interval") {
      // Read as JSON, so "2000.0" or "-5" is refused with the plugin protocol's own text.
      auto number = plivor::json::parse(value);
      // Text that is not JSON, such as abc, is passed on as a JSON string, so the same check
      // judges it.
      auto checked = plivor::plugins::parse_interval_ms(nlohmann::json{{"intervalMs", number ? *number : nlohmann::json(value)}});
      if (!checked) return fail(checked.error());
      interval = *checked;
    } else if (args[i] == "--seconds") {
      seconds = std::strtod(value.c_str(), nullptr);
      // Written as a negation so NaN is refused too, along with the 0 strtod gives for text
      // without a number.
      if (!(*seconds > 0)) return plivor::dev::usage_error(command);
    } else if (args[i] == "--power-supply-root") {
      roots.power_supply = fs::absolute(value);
    } else {
      return plivor::dev::usage_error(command);
    }
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // New threads inherit this mask, so it must be set before the runtime starts; otherwise a worker
  // could take the signal and its default action would end the process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  logging::set_override(std::make_shared<StderrWarnings>());

  plivor::runtime::Runtime runtime({2, 2});
  auto hub = providers::ProviderHub::create(runtime, providers::make_provider_sources(roots));
  auto subscription = hub->subscribe(*kind, interval);
  auto task = runtime.spawn(print_events(std::move(subscription)));

  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // The wait wakes at least every 100 ms to check the time: with --seconds 0.25 the loop ends at
    // about 0.3 s.
    timespec wait{0, 100'000'000};
    if (sigtimedwait(&stop_signals, nullptr, &wait) > 0) break;
    if (seconds && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= *seconds) break;
  }
  task.abort();
  runtime.stop();
  logging::set_override(nullptr);
  return 0;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
