/*
 * Runs one plugin session as a sequence: initialize, registration, the serving loop, then the
 * shutdown request when the loop ended on a Stop. While the session awaits an answer of its own,
 * plugin output gathers in kept_ and control messages in controls_, and the serving loop works
 * through both backlogs before it waits for anything new. A Stop is recorded as controls_.stop,
 * which the loop checks first on each pass. Killing the process is left to the caller, after run()
 * has returned.
 */
#include "core/plugins/runtime/host_session.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/json/value.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/rpc/notifications.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/runtime/desktop_requests.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace log = plivor::logging;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;

namespace {

constexpr std::string_view closed_text = "plugin closed stdout (process exit or crash)";

// Tells a receive that came back empty because it lost a race from one whose channel has ended.
bool was_cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

void report_dropped(std::string_view plugin_id, std::string_view method, OutputBacklog& kept) {
  if (const std::size_t dropped = kept.take_dropped()) {
    log::warn(runner_target, "plugin output dropped while the host waited for its answer",
              {{"plugin", plugin_id}, {"method", method}, {"dropped", dropped}});
  }
}

}  // namespace

json initialize_params(const RunContext& context, const json& settings, const std::string& language) {
  json locale = json::object();
  if (context.load_locale)
    for (const auto& [key, text] : context.load_locale(context.data_root, language)) locale[key] = text;
  // Matches the routing in handle_output: popup and audio requests reach the desktop services only
  // when the context has them.
  json capabilities = context.desktop ? json::array({"commands", "popups", "audio"}) : json::array({"commands"});
  return json{{"protocolVersion", 1},
              {"pluginId", context.plugin_id()},
              {"dataDir", context.data_dir().string()},
              {"pluginDir", context.plugin_dir.string()},
              {"settings", settings},
              {"language", language},
              {"locale", std::move(locale)},
              {"providers", strings_to_json_array(provider_kind_names())},
              {"capabilities", std::move(capabilities)}};
}

bool log_plain_output(const RunContext& context, PluginLogWriter& log, const PluginOutput& item) {
  if (auto* out = std::get_if<output::StdoutLine>(&item)) {
    append_plugin_log_entry(log, "info", "stdout", out->line);
  } else if (auto* err = std::get_if<output::StderrLine>(&item)) {
    append_plugin_log_entry(log, "warn", "stderr", err->line);
  } else if (auto* big = std::get_if<output::Oversized>(&item)) {
    // Without diagnostics the oversized line leaves no trace here, but it still counts as handled.
    if (context.diagnostics) report_oversized_line(*context.diagnostics, context.plugin_id(), big->stream);
  } else {
    return false;
  }
  return true;
}

asio::awaitable<void> kill_plugin_process(process::ChildProcess& child, runtime::Clock& clock) {
  // The whole group, also after the leader was reaped: its own children may still run.
  child.kill_group();
  auto exited = co_await runtime::with_timeout(clock, kill_exit_limit, child.wait());
  if (!exited) {
    // The reaper did not answer (stopped by a process of its tree, say): the host kills it and
    // everything it held.
    child.kill_tree_now();
    exited = co_await runtime::with_timeout(clock, kill_exit_limit, child.wait());
  }
  if (!exited) log::warn(runner_target, "plugin process did not exit after kill");
}

// id_ and clock_ are declared ahead of host_, notes_ and desktop_, which are built from them;
// members initialise in declaration order, so that order must stay.
HostSession::HostSession(const RunContext& context, const RpcClient& client, process::ChildProcess& child,
                         ControlReceiver& control, OutputChannel::Receiver& output, PluginLogWriter& log,
                         SubscriptionTable& subscriptions)
    : context_(context),
      client_(client),
      child_(child),
      control_(control),
      output_(output),
      log_(log),
      subscriptions_(subscriptions),
      id_(context.plugin_id()),
      clock_(*context.clock),
      host_{id_, context.diagnostics.get(), context.settings.get(), context.providers.get()},
      notes_{id_, context.manifest.tiles, context.diagnostics.get(),
             [events = context.events](UiEvent ui) { events.publish(std::move(ui)); }},
      log_sink_([&log](std::string_view level, std::string_view source, std::string_view message,
                       const json* fields) { append_plugin_log_entry(log, level, source, message, fields); }),
      desktop_{id_,
               context.plugin_dir,
               context.data_dir(),
               collect_declared_tile_ids(context.manifest.tiles),
               context.desktop.get(),
               context.diagnostics.get(),
               &clock_} {
  host_.clock = &clock_;
}

// An empty result means an orderly end, also when the Stop came during initialize. In that case
// the plugin was never registered and gets no shutdown request. After a failure the request is
// skipped too.
asio::awaitable<SessionResult> HostSession::run() {
  settings_ = plugin_settings_value(host_);
  SessionResult result;
  auto commands = co_await initialize();
  if (!commands) {
    result = std::move(commands.error());
  } else {
    register_running(std::move(*commands));
    co_await push_settings_changed_during_initialize();
    // Must be set before serve(), because ring_at_pings() reads it at once. The first ping is due
    // one interval after this point.
    next_ping_ = clock_.now() + ping_interval;
    result = co_await serve();
    if (!result) co_await stop_plugin();
  }
  log_leftovers();
  // handle_output() dereferences guard_ for desktop requests, so it may be reset only once the
  // loop is over.
  guard_.reset();
  co_return result;
}

asio::awaitable<std::expected<std::vector<PluginCommandInfo>, SessionResult>> HostSession::initialize() {
  const std::string language = context_.language ? context_.language() : std::string("en");
  json params = initialize_params(context_, settings_, language);
  std::optional<RpcResult> answer = co_await own_request("initialize", std::move(params), initialize_timeout);
  if (!answer) {
    log::debug(runner_target, "stop requested during initialize; ending the session", {{"plugin", id_}});
    co_return std::unexpected(SessionResult{});
  }
  // The outer optional is empty on a Stop; the inner result holds the answer or the RPC error.
  if (!*answer) {
    // Lets the caller give the process a moment to end by itself and report its exit status in
    // place of this error.
    closed_before_initialize_ = answer->error().kind == RpcError::Kind::closed;
    co_return std::unexpected("initialize failed: " + answer->error().text());
  }
  std::vector<PluginCommandInfo> commands;
  // An answer without "commands", or one that is no object, is accepted as declaring none. A
  // declaration that fails its check ends the session.
  if ((*answer)->is_object() && (*answer)->contains("commands")) {
    auto checked = check_command_declaration((**answer)["commands"]);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    commands = std::move(*checked);
  }
  if ((*answer)->is_object() && (*answer)->contains("actions")) actions_ = read_action_declaration((**answer)["actions"]);
  co_return commands;
}

void HostSession::register_running(std::vector<PluginCommandInfo> commands) {
  // With no shared registry the session registers in one of its own, so guard_ is filled either
  // way and handle_output() can rely on it.
  auto registry = context_.registry ? context_.registry : std::make_shared<LivePluginRegistry>();
  guard_.emplace(register_live_plugin(registry, id_, client_, std::move(commands), actions_));
  context_.publish_status(PluginStatus::running);
  log::info(runner_target, "plugin running", {{"plugin", id_}});
}

asio::awaitable<void> HostSession::push_settings_changed_during_initialize() {
  // 1 and 1.0 are different settings for a plugin, so nlohmann's == would miss a change.
  const json late = plugin_settings_value(host_);
  if (::plivor::json::strict_equal(late, settings_)) co_return;
  log::debug(runner_target, "settings changed during initialize; pushing settings.changed", {{"plugin", id_}});
  json note{{"settings", late}};
  co_await client_.notify("settings.changed", std::move(note));
}

asio::awaitable<SessionResult> HostSession::serve() {
  // ring_at_pings() loops for ever, so the race ends through serve_messages() and its result is
  // the one to take.
  auto first = co_await (serve_messages() || ring_at_pings());
  co_return std::get<0>(std::move(first));
}

asio::awaitable<void> HostSession::ring_at_pings() {
  for (;;) {
    // While the loop is busy next_ping_ may stay in the past and this returns at once. The
    // one-slot ping_due_ then holds the second send back, which keeps this from spinning.
    co_await clock_.sleep_until(next_ping_);
    co_await ping_due_.send(std::monostate{});  // waits while a ring is unread
  }
}

// Each pass does one thing and starts again from the top, so the order of the checks is the
// priority: Stop, control messages, kept output, end of output, ping, and only then a wait.
asio::awaitable<SessionResult> HostSession::serve_messages() {
  for (;;) {
    if (controls_.stop) co_return std::nullopt;  // orderly stop
    if (!controls_.items.empty()) {
      // Moved out and popped before the await, because watch_for_stop() works on the same backlog
      // while the message is handled.
      PluginControl message = std::move(controls_.items.front());
      controls_.items.pop_front();
      co_await unless_stopped(handle_control(std::move(message)));
      continue;
    }
    // The closed case polls as well, so a Stop that is already waiting when stdout ends gives an
    // orderly stop and not a failure.
    if (!kept_.empty() || output_closed_) {
      // Poll the control channel without waiting so kept output cannot starve a Stop.
      std::optional<PluginControl> ready;
      if (control_.try_receive(ready)) {
        controls_.take(std::move(*ready));
        continue;
      }
      // Every sender is gone, which counts as a Stop.
      if (control_.ended()) controls_.stop = true;
      if (controls_.stop) continue;
    }
    if (!kept_.empty()) {
      // False comes only from the end of stdout. A Stop during the item yields true, and the check
      // at the top of the loop ends the session.
      const bool going_on = co_await unless_stopped(handle_output(kept_.pop_front()));
      if (!going_on) co_return std::string(closed_text);
      continue;
    }
    // Reached only with kept_ empty, so whatever the plugin wrote before it closed stdout has been
    // handled first.
    if (output_closed_) co_return std::string(closed_text);
    if (clock_.now() >= next_ping_) {
      // If the loop gets here at 95 s with a ping due at 30 s, it pings for 30, 60 and 90 and
      // leaves the next at 120. Control messages and kept output are still served between those
      // pings.
      next_ping_ += ping_interval;  // a fixed grid: overdue ticks fire one after another
      std::optional<RpcResult> pong = co_await own_request("ping", json::object(), ping_timeout);
      // No pong at all means a Stop, which the next pass handles; an error result ends the session
      // as a failure.
      if (pong && !*pong) co_return "ping failed: " + pong->error().text();
      continue;
    }
    // The three store what they receive in members and return nothing: two can finish in the same
    // instant, and the race hands back only the first result, so the other item would be lost.
    co_await (receive_control() || receive_output() || receive_ping_ring());
  }
}

asio::awaitable<void> HostSession::stop_plugin() {
  // The output keeps being read all the while, so a plugin that writes on its way out is never
  // held by a full output channel.
  const std::optional<std::uint64_t> written_before = client_.lines_written();
  RpcResult bye = co_await request_draining_output(client_, output_, kept_, "shutdown", json::object(), shutdown_timeout);
  report_dropped(id_, "shutdown", kept_);
  if (!bye) log::debug(runner_target, "graceful shutdown request failed", {{"plugin", id_}, {"error", bye.error().text()}});
  // A plugin that let the whole request wait pass without an answer had that time to act on it
  // (or does not read its input at all): a second wait for its exit only delays the kill.
  const bool timed_out = !bye && bye.error().kind == RpcError::Kind::timeout;
  if (timed_out && written_before && client_.lines_written() == written_before)
    log::debug(runner_target, "plugin did not read the shutdown request", {{"plugin", id_}});
  // No signal is sent here: the caller kills the process group after run() returns. Any failure
  // other than a timeout, such as a closed channel, still gets the wait for the exit.
  if (timed_out) {
    log::warn(runner_target, "plugin ignored the shutdown request; terminating its process group", {{"plugin", id_}});
  } else if (!co_await exits_within(shutdown_exit_limit)) {
    log::warn(runner_target, "plugin ignored the shutdown request; terminating its process group", {{"plugin", id_}});
    // The result does not matter, as the kill follows in either case; this only gives the plugin
    // its last second.
    co_await exits_within(terminate_grace);
  }
}

asio::awaitable<std::optional<RpcResult>> HostSession::own_request(std::string method, json params,
                                                                   std::chrono::nanoseconds timeout) {
  // Copied because method is moved into the request, while the report below still needs it.
  const std::string name = method;
  auto first = co_await (request_draining_output(client_, output_, kept_, std::move(method), std::move(params), timeout) ||
                         watch_for_stop(control_, controls_));
  report_dropped(id_, name, kept_);
  if (controls_.stop) co_return std::nullopt;  // honoured at once, whatever else finished
  // Taking the first alternative relies on watch_for_stop() finishing only with controls_.stop
  // set, which the line above has already dealt with.
  co_return std::get<0>(std::move(first));
}

// The answer to a plugin that does not read its input must not hold its stop.
asio::awaitable<bool> HostSession::unless_stopped(asio::awaitable<bool> work) {
  auto first = co_await (std::move(work) || watch_for_stop(control_, controls_));
  if (first.index() == 0) co_return std::get<0>(first);
  // A Stop must not return false, since serve_messages() would read that as closed stdout and
  // report a failure.
  co_return true;
}

asio::awaitable<bool> HostSession::handle_output(PluginOutput item) {
  if (auto* req = std::get_if<output::Request>(&item)) {
    const bool desktop_method = req->method.starts_with("audio.") || req->method.starts_with("ui.popup.");
    if (desktop_method && context_.desktop) {
      // Awaited inside the loop, so the next item waits until this one is answered; a Stop still
      // cuts it short through unless_stopped().
      co_await forward_desktop_request(desktop_, guard_->entry(), client_, std::move(req->id), std::move(req->method),
                                       std::move(req->params));
    } else {
      co_await dispatch_plugin_request(host_, client_, subscriptions_, std::move(req->id), std::move(req->method),
                                       std::move(req->params));
    }
  } else if (auto* note = std::get_if<output::Notification>(&item)) {
    handle_plugin_notification(notes_, log_sink_, note->method, note->params);
  } else if (!log_plain_output(context_, log_, item)) {
    co_return false;  // StdoutClosed
  }
  co_return true;
}

// The result is always true and exists only to fit unless_stopped().
asio::awaitable<bool> HostSession::handle_control(PluginControl message) {
  if (auto* tile = std::get_if<control::TileEvent>(&message)) {
    json p{{"tileId", tile->tile_id}, {"action", tile->action}};
    if (tile->value) p["value"] = *tile->value;
    // When the notification is not queued, the ack is destroyed unsent with the message, and its
    // receiver sees it close.
    const bool queued = co_await client_.notify("event", std::move(p));
    if (queued) tile->ack.send(std::monostate{});
  } else if (auto* changed = std::get_if<control::SettingsChanged>(&message)) {
    json p{{"settings", changed->settings}};
    co_await client_.notify("settings.changed", std::move(p));
  }
  co_return true;
}

asio::awaitable<void> HostSession::receive_control() {
  auto message = co_await control_.receive();
  if (message) controls_.take(std::move(*message));
  else if (!was_cancelled(co_await asio::this_coro::cancellation_state)) controls_.stop = true;
}

asio::awaitable<void> HostSession::receive_output() {
  auto item = co_await output_.receive();
  if (item) kept_.push(std::move(*item));
  else if (!was_cancelled(co_await asio::this_coro::cancellation_state)) output_closed_ = true;
}

asio::awaitable<void> HostSession::receive_ping_ring() {
  (void)co_await ping_due_.recv_unless_cancelled();  // a ring only wakes the loop, which looks at the clock
}

asio::awaitable<bool> HostSession::exits_within(std::chrono::seconds limit) {
  // Output is read into kept_ during the wait, so a plugin blocked on writing can get as far as
  // exiting.
  auto first = co_await (runtime::with_timeout(clock_, limit, child_.wait()) || keep_output(output_, kept_));
  co_return first.index() == 0 && std::get<0>(first).has_value();
}

// Only plain lines reach the log. Requests and notifications still in the backlog are discarded
// without an answer.
void HostSession::log_leftovers() {
  while (!kept_.empty()) log_plain_output(context_, log_, kept_.pop_front());
}

}  // namespace plivor::plugins
