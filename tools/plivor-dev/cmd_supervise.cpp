// plivor-dev supervise <data folder>: the configuration owner and the plugin supervisor on a data
// folder, as the program runs them (its log in the folder's logs/). Every plugin event is printed
// as one JSON line; commands are read from standard input, one per line, each answered with one
// JSON line. The end of standard input ends only the commands; SIGINT or SIGTERM shuts the
// supervisor down and exits 0.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/desktop/exit_signals.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/logging/init.hpp"
#include "core/plugins/supervisor/status.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/runtime/runtime.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace plugins = plivor::plugins;
using Json = nlohmann::ordered_json;

// Runs two flows that meet only at standard output. A printer coroutine subscribed to the plugin
// events writes them as they come, while the main thread polls standard input, cuts it into lines
// and spawns a coroutine for the next queued line once the previous one has finished. Both flows
// print through one locked function. Leaving the loop needs an exit signal, and the teardown after
// it depends on its order: supervisor shutdown, then the running command, then the last
// references, then the printer.
int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "supervise", "<data folder>",
    "run the plugin supervisor on a data folder; print plugin events as JSON lines and take commands on stdin "
    "(restart ID, remove ID, replace ID STAGED BACKUP, action ID TILE ACTION [JSON], await ID SECONDS)",
    &run};

// Guards standard output, since events, command answers and the main loop's own error can be
// printed from different threads.
std::mutex print_mutex;
// The newline is part of the one buffer written under the lock, so two lines can't mix. The flush
// lets a reader on a pipe see each line at once instead of when the stdio buffer fills.
void print_json(const Json& value) {
  const std::string line = plivor::json::to_compact(value) + "\n";
  std::lock_guard lock(print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// An absent text is printed as null, so the key is present in the line either way.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Tries three alternatives with get_if and takes the rest as Ui. An alternative added to the
// variant needs its own branch before that last step, where std::get would throw on it.
Json event_json(const plugins::PluginEvent& event) {
  if (const auto* added = std::get_if<plugins::plugin_event::Added>(&event)) {
    return {{"event", "added"},
            {"pluginId", added->descriptor.plugin_id},
            {"name", added->descriptor.name},
            {"tiles", plivor::json::to_ordered(plugins::tiles_to_json(added->descriptor.tiles))}};
  }
  if (const auto* removed = std::get_if<plugins::plugin_event::Removed>(&event))
    return {{"event", "removed"}, {"pluginId", removed->plugin_id}};
  if (const auto* status = std::get_if<plugins::plugin_event::Status>(&event)) {
    return {{"event", "status"},
            {"pluginId", status->plugin_id},
            {"status", plivor::json::enum_name(status->status)},
            {"error", optional_text(status->error)}};
  }
  const auto& ui = std::get<plugins::plugin_event::Ui>(event);
  return {{"event", "ui"}, {"pluginId", ui.plugin_id}, {"tileId", ui.tile_id}, {"target", ui.target}, {"html", ui.html}};
}

asio::awaitable<void> print_events(plugins::PluginEventReceiver receiver) {
  for (;;) {
    auto event = co_await receiver.recv();
    // An error other than Closed is passed over and the loop keeps receiving; only the closed
    // broadcast ends the printer.
    if (event) print_json(event_json(*event));
    else if (std::holds_alternative<plivor::runtime::Closed>(event.error())) co_return;
  }
}

// Cuts off up to max_words words at spaces and tabs and leaves the remaining text whole in rest.
// With a limit of 4, `action a b c {"k": 1}` gives four words and the rest `{"k": 1}`, its inner
// space kept.
std::vector<std::string> split_words(const std::string& line, std::size_t max_words, std::string& rest) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (words.size() < max_words) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    // The last word has no blank after it, so the search gives npos; the clamp to the line's size
    // keeps the length right and makes the next search find nothing.
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  const std::size_t more = at == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", at);
  rest = more == std::string::npos ? std::string() : line.substr(more);
  return words;
}

// Bounds on what standard input can queue.
constexpr std::size_t max_pending_commands = 64;
constexpr std::size_t max_command_bytes = 64 * 1024;

void answer_ok(const std::string& name, Json ok) { print_json({{"command", name}, {"ok", std::move(ok)}}); }
void answer_error(const std::string& name, const std::string& message) {
  print_json({{"command", name}, {"error", message}});
}

// One command line, answered once.
asio::awaitable<void> run_command(std::shared_ptr<plugins::PluginSupervisor> supervisor, std::string line) {
  std::string rest;
  // Four is the longest fixed part of a command. Only action accepts text beyond it; the other
  // commands treat a non-empty rest as a usage error.
  auto words = split_words(line, 4, rest);
  // A blank line gets no answer at all.
  if (words.empty()) co_return;
  const std::string name = words[0];
  auto usage = [&](const char* text) { answer_error(name, std::string("usage: ") + text); };

  if (name == "restart" || name == "remove") {
    if (words.size() != 2 || !rest.empty()) co_return usage(name == "restart" ? "restart ID" : "remove ID");
    if (name == "restart") {
      auto restarted = co_await supervisor->restart(words[1]);
      if (restarted) answer_ok(name, true);
      else answer_error(name, restarted.error().message());
      co_return;
    }
    auto removed = co_await supervisor->remove(words[1]);
    if (!removed) co_return answer_error(name, removed.error().message());
    answer_ok(name, {{"folder", removed->folder.string()},
                     {"removedLeftovers", removed->removed_leftovers},
                     {"droppedTiles", removed->dropped_tiles},
                     {"wasDeactivated", removed->was_deactivated},
                     {"hadReceipt", removed->had_receipt}});
  } else if (name == "replace") {
    if (words.size() != 4 || !rest.empty()) co_return usage("replace ID STAGED BACKUP");
    // Relative paths are resolved against this process's working directory, not the data folder.
    auto replaced = co_await supervisor->replace_folder(words[1], fs::absolute(words[2]), fs::absolute(words[3]));
    if (!replaced) co_return answer_error(name, replaced.error().message());
    answer_ok(name, {{"folder", replaced->folder.string()},
                     {"backedUp", replaced->backed_up},
                     {"wasRunning", replaced->was_running}});
  } else if (name == "action") {
    if (words.size() != 4) co_return usage("action ID TILE ACTION [JSON]");
    // Stays empty when no JSON was typed, which is distinct from a typed null.
    std::optional<nlohmann::json> value;
    if (!rest.empty()) {
      auto parsed = plivor::json::parse(rest);
      if (!parsed) co_return answer_error(name, "invalid JSON value: " + parsed.error().to_string());
      value = std::move(*parsed);
    }
    auto delivered = co_await supervisor->send_action(words[1], words[2], words[3], std::move(value));
    if (delivered) answer_ok(name, true);
    else answer_error(name, delivered.error().message());
  } else if (name == "await") {
    char* end = nullptr;
    const double seconds = words.size() == 3 ? std::strtod(words[2].c_str(), &end) : -1;
    // The word count is tested first, because end is still null unless strtod ran. "12x" fails on
    // the leftover x, "nan" on the negated comparison and "inf" on the upper limit, which also
    // keeps the conversion to nanoseconds well within range. Zero is accepted.
    if (words.size() != 3 || !rest.empty() || end == words[2].c_str() || *end != '\0' || !(seconds >= 0) ||
        seconds > 3600)
      co_return usage("await ID SECONDS");
    // A plugin missing from the list counts as starting, so an unknown ID isn't refused here.
    auto known = plugins::PluginStatus::starting;
    for (const auto& item : supervisor->known_plugins())
      if (item.id == words[1]) known = item.status;
    plugins::StatusWaiter waiter(supervisor->events(), words[1]);
    // Later commands stay queued for as long as this wait lasts, while events go on being printed.
    auto outcome = co_await plugins::await_plugin_status(
        std::move(waiter), std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)),
        known);
    answer_ok(name, {{"status", plivor::json::enum_name(outcome.status)},
                     {"error", optional_text(outcome.error)},
                     {"settled", outcome.settled}});
  } else {
    answer_error(name, "unknown command; the commands are restart, remove, replace, action and await");
  }
}

int run(std::span<const std::string_view> args) {
  if (args.size() != 1) return plivor::dev::usage_error(command);
  // Taken by a handler wherever they land: a thread the web engine starts before main keeps
  // them unblocked, so blocking them here and waiting would let SIGTERM end the process there.
  plivor::app::desktop::catch_exit_signals();
  // Writing to a pipe whose reader has gone then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  const fs::path data_dir = fs::absolute(fs::path(args[0]));
  // Declared ahead of the runtime, so it is destroyed after it.
  auto log_guard = plivor::logging::init_logging(data_dir);
  if (!log_guard) {
    std::fprintf(stderr, "failed to initialise logging: %s\n", log_guard.error().message().c_str());
    return 1;
  }

  plivor::runtime::Runtime runtime({.threads = 2, .blocking_threads = 2, .session_loop = true});
  const plugins::SupervisorOptions options = plivor::dev::supervisor_options(data_dir);

  plugins::SupervisorServices services;
  services.events = plugins::PluginEventPublisher::create();
  services.session_executor = runtime.session_executor();
  // Subscribed before the supervisor starts, so the printer can receive the events of the start
  // itself. It must also come before services is moved from below.
  auto printer = runtime.spawn(print_events(services.events.subscribe()));
  auto started =
      plugins::start_config_and_supervisor(runtime.executor(), runtime.token(), data_dir, options, std::move(services));
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().message().c_str());
    return 1;
  }

  std::deque<std::string> pending;
  // Holds the text after the last newline until a later read completes it: "re" followed by "start
  // a\nrem" queues "restart a" and keeps "rem".
  std::string partial;
  bool input_open = true;
  bool skipping_long_line = false;
  std::optional<plivor::runtime::TaskHandle<void>> current;
  while (!plivor::app::desktop::exit_signal_caught()) {
    if ((!current || current->is_finished()) && !pending.empty()) {
      current = runtime.spawn(run_command(started->supervisor, std::move(pending.front())));
      pending.pop_front();
    }
    // Commands run one at a time; while enough wait, standard input is left unread.
    const bool reading = input_open && pending.size() < max_pending_commands;
    // poll ignores a negative descriptor and reports no events for it. Without that, a closed
    // standard input would be reported as ready on each pass and the loop would spin.
    pollfd fds[2] = {{plivor::app::desktop::exit_signal_fd(), POLLIN, 0}, {reading ? STDIN_FILENO : -1, POLLIN, 0}};
    // The bound lets a finished command hand over to the next one.
    if (::poll(fds, 2, 50) <= 0 || fds[1].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input and a read error both stop the reading, but queued commands still run and the
    // loop goes on until a signal.
    if (got <= 0) {
      input_open = false;
      // A last line without a newline still counts as a command, unless it is the tail of a
      // dropped one.
      if (!partial.empty() && !skipping_long_line) pending.push_back(std::exchange(partial, {}));
      continue;
    }
    partial.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
      // The first newline after a dropped line only ends that line. Clearing the flag here lets
      // the next line through and keeps the tail from running as a command.
      if (!std::exchange(skipping_long_line, false)) pending.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
    // Complete lines are already cut out, so this measures an unfinished one. With full reads, a
    // line of 70,000 bytes is dropped at 69,632, after the 17th read; its remaining bytes are
    // discarded with no second error.
    if (partial.size() > max_command_bytes) {
      if (!skipping_long_line) answer_error("", "a command line is longer than 64 KiB; it was dropped");
      skipping_long_line = true;
      partial.clear();
    }
  }

  // Blocks until the supervisor has shut down. Commands still in the queue are discarded without
  // an answer.
  runtime.spawn(started->supervisor->shutdown(started->tasks)).wait();
  if (current && !current->is_finished()) {
    // The command's coroutine holds its own reference to the supervisor, so it has to end before
    // the reset below can release the last one. Whatever wait throws for it is ignored, as the
    // exit goes on regardless.
    current->abort();
    try {
      current->wait();
    } catch (...) {
    }
  }
  // The last publisher goes with the supervisor, which closes the broadcast: the printer ends once
  // it has printed the stops.
  started->supervisor.reset();
  started->config.reset();
  // Waits at most 200 times 10 ms, about two seconds, so a printer that doesn't finish can't hold
  // up the exit.
  for (int i = 0; i < 200 && !printer.is_finished(); ++i) {
    const timespec wait{0, 10'000'000};
    nanosleep(&wait, nullptr);
  }
  printer.abort();
  return 0;
}

// Objects at namespace scope in one file are initialised in order of declaration, so command is
// complete when it is registered here.
const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
