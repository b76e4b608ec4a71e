#include "core/plugins/runtime/launch.hpp"

#include <deque>
#include <string>

#include <boost/asio/this_coro.hpp>

#include "core/plugins/runtime/host_session.hpp"
#include "core/plugins/rpc/stderr_capture.hpp"
#include "core/plugins/rpc/transport.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/timeout.hpp"
#include "core/text/quote.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// How long a process that closed its output before it answered `initialize` has to end by itself.
constexpr auto own_exit_limit = std::chrono::seconds(1);

// What an author needs of a process that ended before it answered: that it ended on its own,
// how, and what it said last, each line quoted as every text from outside is.
std::string ended_by_itself_text(const process::ExitStatus& status, const std::deque<std::string>& stderr_tail) {
  std::string text = "plugin ended by itself before it answered initialize (" + status.text() + ")";
  if (stderr_tail.empty()) return text + ", with nothing on its standard error";
  text += "; the last lines of its standard error: ";
  for (std::size_t i = 0; i < stderr_tail.size(); ++i) text += (i ? " | " : "") + text::quote_escaped(stderr_tail[i]);
  return text;
}

}  // namespace

asio::awaitable<std::optional<std::string>> launch_plugin_process(const RunContext& context, ControlReceiver& control,
                                                                  PluginLogWriter& log) {
  runtime::Clock& clock = *context.clock;
  const fs::path data_dir = context.data_dir();
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) co_return "cannot create the plugin data directory " + data_dir.string() + ": " + ec.message();
  log.clear_last_error();

  // The preparation races a stop-aware 60 s sleep. A Stop wins even when the preparation ended in
  // the same instant; dropping a preparation, finished or not, kills the uv or child it started.
  PrepareInput input{context.plugin_dir, data_dir, &context.manifest, context.options};
  std::optional<std::expected<process::ChildProcess, LaunchError>> prepared;
  auto prepare = [&]() -> asio::awaitable<void> { prepared.emplace(co_await prepare_plugin_process(input, log)); };
  const RaceEnd raced = co_await race_unless_stopped(clock, preparation_limit, control, prepare());
  if (raced != RaceEnd::work) {
    prepared.reset();
    if (raced == RaceEnd::deadline) {
      co_return std::string(
          "plugin preparation exceeded 60 seconds; check its dependencies and network, then restart the plugin");
    }
    co_return std::nullopt;
  }
  if (!*prepared) co_return launch_error_text(prepared->error());
  process::ChildProcess child = std::move(**prepared);
  prepared.reset();
  std::optional<std::string> ended = co_await run_plugin_process(context, control, log, std::move(child));
  co_return ended;
}

asio::awaitable<std::optional<std::string>> run_plugin_process(const RunContext& context, ControlReceiver& control,
                                                               PluginLogWriter& log, process::ChildProcess child) {
  auto ex = co_await asio::this_coro::executor;
  runtime::Clock& clock = *context.clock;
  auto stdin_pipe = child.take_stdin();
  auto stdout_pipe = child.take_stdout();
  auto stderr_pipe = child.take_stderr();
  if (!stdin_pipe || !stdout_pipe || !stderr_pipe) {
    co_await kill_plugin_process(child, clock);
    co_return std::string("plugin process is missing a stdio pipe");
  }

  // The run's stdio tasks share the session's strand: a round trip then never hops between
  // scheduler threads.
  auto pending = std::make_shared<PendingTable>(clock);
  auto stdin_queue = StdinQueue::make(ex, stdin_queue_capacity);
  auto outputs = OutputChannel::make(ex, output_channel_capacity, 2);
  auto progress = std::make_shared<StdinProgress>();
  auto writer = runtime::spawn_on_strand(
      ex, write_plugin_stdin(std::move(*stdin_pipe), std::move(stdin_queue.receiver), progress));
  auto stdout_reader =
      runtime::spawn_on_strand(ex, read_plugin_stdout(std::move(*stdout_pipe), pending, std::move(outputs.senders[0])));
  auto stderr_reader =
      runtime::spawn_on_strand(ex, read_plugin_stderr(std::move(*stderr_pipe), std::move(outputs.senders[1])));
  outputs.senders.clear();
  RpcClient client(std::move(stdin_queue.senders[0]), pending, progress);
  stdin_queue.senders.clear();

  log.clear_stderr_tail();
  SessionResult result;
  bool closed_early = false;
  {
    SubscriptionTable subscriptions;
    HostSession session(context, client, child, control, outputs.receiver, log, subscriptions);
    result = co_await session.run();
    closed_early = result && session.closed_before_initialize();
  }  // ends every provider forwarding of the run

  std::optional<process::ExitStatus> own_exit;
  if (closed_early) {
    auto exited = co_await runtime::with_timeout(clock, own_exit_limit, child.wait());
    if (exited) own_exit = *exited;
  }
  co_await kill_plugin_process(child, clock);

  // The rest of the output goes to the log while the readers end: a reader held by a full
  // channel ends only once it is read. At most 1 s in all; a reader still running then is
  // ended: its pipe is held open by something other than the plugin's tree (which is gone), and
  // reading on would keep the program's exit waiting.
  auto drain_to_end = [&]() -> asio::awaitable<void> {
    // The channel ends when both readers have dropped their senders, that is, have ended.
    for (;;) {
      auto item = co_await outputs.receiver.receive();
      if (!item) break;
      log_plain_output(context, log, *item);
    }
  };
  const auto deadline = clock.now() + reader_drain_limit;
  co_await runtime::with_deadline(clock, deadline, drain_to_end());
  for (auto* reader : {&stdout_reader, &stderr_reader}) {
    try {
      co_await runtime::with_deadline(clock, deadline, reader->join());
    } catch (const std::exception&) {
    }
  }
  stdout_reader.abort();
  stderr_reader.abort();
  std::optional<PluginOutput> item;
  while (outputs.receiver.try_receive(item)) {
    log_plain_output(context, log, *item);
    item.reset();
  }
  writer.abort();
  client.release();

  if (own_exit) {
    const std::string text = ended_by_itself_text(*own_exit, log.stderr_tail());
    append_plugin_log_entry(log, "error", "core", text, nlohmann::json{{"exit", own_exit->text()}});
    co_return prefix_last_stderr_error(log, text);
  }
  if (result) co_return prefix_last_stderr_error(log, *result);
  co_return std::nullopt;
}

}  // namespace plivor::plugins
