#include "core/plugins/runtime/host_session.hpp"

#include <deque>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/logging/log.hpp"
#include "core/plugins/runtime/desktop_requests.hpp"
#include "core/plugins/rpc/notifications.hpp"
#include "core/json/value.hpp"
#include "core/plugins/rpc/output_backlog.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace log = plivor::logging;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;

namespace {

constexpr std::string_view closed_text = "plugin closed stdout (process exit or crash)";

bool was_cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

json initialize_params(const RunContext& context, const json& settings, const std::string& language) {
  json locale = json::object();
  if (context.load_locale)
    for (const auto& [key, text] : context.load_locale(context.data_root, language)) locale[key] = text;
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

asio::awaitable<void> kill_plugin_process(process::ChildProcess& child, runtime::Clock& clock) {
  // The whole group, also after the leader was reaped: its own children may still run.
  child.kill_group();
  auto exited = co_await runtime::with_timeout(clock, std::chrono::seconds(1), child.wait());
  if (!exited) {
    // The reaper did not answer (stopped by a process of its tree, say): the host kills it and
    // everything it held.
    child.kill_tree_now();
    exited = co_await runtime::with_timeout(clock, std::chrono::seconds(1), child.wait());
  }
  if (!exited) log::warn(runner_target, "plugin process did not exit after kill");
}

namespace {

// Control messages taken while the session waited for its own answer, in order. A Stop (or the
// channel's end) is remembered; a newer settings change replaces a kept one; past the channel's
// capacity tile events are dropped, which closes their ack unanswered.
struct ControlBacklog {
  std::deque<PluginControl> items;
  bool stop = false;

  void take(PluginControl message) {
    if (std::holds_alternative<control::Stop>(message)) {
      stop = true;
      return;
    }
    if (auto* changed = std::get_if<control::SettingsChanged>(&message)) {
      for (auto& kept : items) {
        if (auto* older = std::get_if<control::SettingsChanged>(&kept)) {
          *older = std::move(*changed);
          return;
        }
      }
    }
    if (items.size() < control_channel_capacity) items.push_back(std::move(message));
  }
};

// Takes control messages into the backlog until a Stop or the channel's end.
asio::awaitable<void> watch_for_stop(ControlReceiver& control, ControlBacklog& backlog) {
  for (;;) {
    auto message = co_await control.receive();
    if (!message) {
      if (!was_cancelled(co_await asio::this_coro::cancellation_state)) backlog.stop = true;
      co_return;
    }
    backlog.take(std::move(*message));
    if (backlog.stop) co_return;
  }
}

void report_dropped(std::string_view plugin_id, std::string_view method, OutputBacklog& kept) {
  if (const std::size_t dropped = kept.take_dropped()) {
    log::warn(runner_target, "plugin output dropped while the host waited for its answer",
              {{"plugin", plugin_id}, {"method", method}, {"dropped", dropped}});
  }
}

}  // namespace

asio::awaitable<SessionResult> run_host_session(const RunContext& context, const RpcClient& client,
                                                process::ChildProcess& child, ControlReceiver& control,
                                                OutputChannel::Receiver& output, PluginLogWriter& log,
                                                SubscriptionTable& subscriptions) {
  const std::string& id = context.plugin_id();
  runtime::Clock& clock = *context.clock;
  HostContext host{id, context.diagnostics.get(), context.settings.get(), context.providers.get()};
  host.clock = &clock;
  const json settings = plugin_settings_value(host);
  const std::string language = context.language ? context.language() : std::string("en");

  // Output and control messages that arrive while the session waits for its own answers are
  // kept, in order and within their bounds.
  OutputBacklog kept;
  ControlBacklog controls;
  auto leftovers_to_log = [&] {
    while (!kept.empty()) {
      PluginOutput item = kept.pop_front();
      if (auto* out = std::get_if<output::StdoutLine>(&item)) append_plugin_log_entry(log, "info", "stdout", out->line);
      else if (auto* err = std::get_if<output::StderrLine>(&item)) append_plugin_log_entry(log, "warn", "stderr", err->line);
      else if (auto* big = std::get_if<output::Oversized>(&item); big && context.diagnostics)
        report_oversized_line(*context.diagnostics, id, big->stream);
    }
  };
  // The host's own request, raced against a Stop: nothing when the Stop came first.
  auto own_request = [&](std::string method, json params,
                         std::chrono::nanoseconds timeout) -> asio::awaitable<std::optional<RpcResult>> {
    const std::string name = method;
    auto first = co_await (request_draining_output(client, output, kept, std::move(method), std::move(params), timeout) ||
                           watch_for_stop(control, controls));
    report_dropped(id, name, kept);
    if (controls.stop) co_return std::nullopt;  // honoured at once, whatever else finished
    co_return std::get<0>(std::move(first));
  };

  json params = initialize_params(context, settings, language);
  std::optional<RpcResult> answer = co_await own_request("initialize", std::move(params), initialize_timeout);
  if (!answer) {
    log::debug(runner_target, "stop requested during initialize; ending the session", {{"plugin", id}});
    leftovers_to_log();
    co_return std::nullopt;
  }
  if (!*answer) {
    leftovers_to_log();
    co_return "initialize failed: " + answer->error().text();
  }
  std::vector<PluginCommandInfo> commands;
  if ((*answer)->is_object() && (*answer)->contains("commands")) {
    auto checked = check_command_declaration((**answer)["commands"]);
    if (!checked) {
      leftovers_to_log();
      co_return checked.error();
    }
    commands = std::move(*checked);
  }

  auto registry = context.registry ? context.registry : std::make_shared<LivePluginRegistry>();
  LivePluginGuard guard = register_live_plugin(registry, id, client, std::move(commands));
  context.publish_status(PluginStatus::running);
  log::info(runner_target, "plugin running", {{"plugin", id}});

  // 1 and 1.0 are different settings for a plugin, so nlohmann's == would miss a change.
  const json late = plugin_settings_value(host);
  if (!::plivor::json::strict_equal(late, settings)) {
    log::debug(runner_target, "settings changed during initialize; pushing settings.changed", {{"plugin", id}});
    json note{{"settings", late}};
    co_await client.notify("settings.changed", std::move(note));
  }
  auto next_ping = clock.now() + ping_interval;

  NotificationContext notes{id, context.manifest.tiles, context.diagnostics.get(),
                            [events = context.events](UiEvent ui) { events.publish(std::move(ui)); }};
  PluginLogSink log_sink = [&](std::string_view level, std::string_view source, std::string_view message,
                               const json* fields) { append_plugin_log_entry(log, level, source, message, fields); };
  DesktopForwardContext desktop{id, context.plugin_dir, context.data_dir(), collect_declared_tile_ids(context.manifest.tiles),
                                context.desktop.get(), context.diagnostics.get(), &clock};
  bool output_closed = false;

  auto handle_output = [&](PluginOutput item) -> asio::awaitable<bool> {  // false: the session ends
    if (auto* req = std::get_if<output::Request>(&item)) {
      const bool desktop_method = req->method.starts_with("audio.") || req->method.starts_with("ui.popup.");
      if (desktop_method && context.desktop) {
        co_await forward_desktop_request(desktop, guard.entry(), client, std::move(req->id), std::move(req->method),
                                         std::move(req->params));
      } else {
        co_await dispatch_plugin_request(host, client, subscriptions, std::move(req->id), std::move(req->method),
                                         std::move(req->params));
      }
    } else if (auto* note = std::get_if<output::Notification>(&item)) {
      handle_plugin_notification(notes, log_sink, note->method, note->params);
    } else if (auto* out = std::get_if<output::StdoutLine>(&item)) {
      append_plugin_log_entry(log, "info", "stdout", out->line);
    } else if (auto* err = std::get_if<output::StderrLine>(&item)) {
      append_plugin_log_entry(log, "warn", "stderr", err->line);
    } else if (auto* big = std::get_if<output::Oversized>(&item)) {
      if (context.diagnostics) report_oversized_line(*context.diagnostics, id, big->stream);
    } else {
      co_return false;  // StdoutClosed
    }
    co_return true;
  };
  auto handle_control = [&](PluginControl message) -> asio::awaitable<void> {
    if (auto* tile = std::get_if<control::TileEvent>(&message)) {
      json p{{"tileId", tile->tile_id}, {"action", tile->action}};
      if (tile->value) p["value"] = *tile->value;
      const bool queued = co_await client.notify("event", std::move(p));
      if (queued) tile->ack.send(std::monostate{});
    } else if (auto* changed = std::get_if<control::SettingsChanged>(&message)) {
      json p{{"settings", changed->settings}};
      co_await client.notify("settings.changed", std::move(p));
    }
  };

  // One item is handled while a Stop can still end the session: the answer to a plugin that
  // does not read its input must not hold its stop. The item's work is abandoned then.
  auto unless_stopped = [&](asio::awaitable<bool> work) -> asio::awaitable<bool> {
    auto first = co_await (std::move(work) || watch_for_stop(control, controls));
    if (first.index() == 0) co_return std::get<0>(first);
    co_return true;
  };
  auto control_work = [&](PluginControl message) -> asio::awaitable<bool> {
    co_await handle_control(std::move(message));
    co_return true;
  };

  for (;;) {
    if (controls.stop) break;  // orderly stop
    if (!controls.items.empty()) {
      PluginControl message = std::move(controls.items.front());
      controls.items.pop_front();
      co_await unless_stopped(control_work(std::move(message)));
      continue;
    }
    if (!kept.empty() || output_closed) {
      // Poll the control channel without waiting so kept output cannot starve a Stop.
      std::optional<PluginControl> ready;
      if (control.try_receive(ready)) {
        controls.take(std::move(*ready));
        continue;
      }
      if (control.ended()) controls.stop = true;
      if (controls.stop) continue;
    }
    if (!kept.empty()) {
      const bool going_on = co_await unless_stopped(handle_output(kept.pop_front()));
      if (!going_on) {
        leftovers_to_log();
        co_return std::string(closed_text);
      }
      continue;
    }
    if (output_closed) {
      leftovers_to_log();
      co_return std::string(closed_text);
    }
    if (clock.now() >= next_ping) {
      next_ping += ping_interval;  // a fixed grid: overdue ticks fire one after another
      std::optional<RpcResult> pong = co_await own_request("ping", json::object(), ping_timeout);
      if (pong && !*pong) {
        leftovers_to_log();
        co_return "ping failed: " + pong->error().text();
      }
      continue;
    }

    auto from_control = [&]() -> asio::awaitable<void> {
      auto m = co_await control.receive();
      if (m) controls.take(std::move(*m));
      else if (!was_cancelled(co_await asio::this_coro::cancellation_state)) controls.stop = true;
    };
    auto from_output = [&]() -> asio::awaitable<void> {
      auto item = co_await output.receive();
      if (item) kept.push(std::move(*item));
      else if (!was_cancelled(co_await asio::this_coro::cancellation_state)) output_closed = true;
    };
    co_await (from_control() || from_output() || clock.sleep_until(next_ping));
  }

  // Orderly stop. The output keeps being read all the while, so a plugin that writes on its way
  // out is never held by a full output channel.
  const std::optional<std::uint64_t> written_before = client.lines_written();
  RpcResult bye = co_await request_draining_output(client, output, kept, "shutdown", json::object(), shutdown_timeout);
  report_dropped(id, "shutdown", kept);
  if (!bye) log::debug(runner_target, "graceful shutdown request failed", {{"plugin", id}, {"error", bye.error().text()}});
  // Not a line reached the plugin while the request waited: it does not read its input, so it
  // cannot have seen the request, and waiting for it to act on it only delays the kill.
  const bool unread = !bye && bye.error().kind == RpcError::Kind::timeout && written_before &&
                      client.lines_written() == written_before;
  auto exit_within = [&](std::chrono::seconds limit) -> asio::awaitable<bool> {
    auto first = co_await (runtime::with_timeout(clock, limit, child.wait()) || keep_output(output, kept));
    co_return first.index() == 0 && std::get<0>(first).has_value();
  };
  if (unread) {
    log::debug(runner_target, "plugin did not read the shutdown request", {{"plugin", id}});
    log::warn(runner_target, "plugin ignored the shutdown request; terminating its process group", {{"plugin", id}});
  } else if (!co_await exit_within(std::chrono::seconds(3))) {
    log::warn(runner_target, "plugin ignored the shutdown request; terminating its process group", {{"plugin", id}});
    co_await exit_within(std::chrono::seconds(1));
  }
  leftovers_to_log();
  co_return std::nullopt;
}

}  // namespace plivor::plugins
