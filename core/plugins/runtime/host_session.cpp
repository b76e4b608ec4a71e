#include "core/plugins/runtime/host_session.hpp"

#include <deque>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/logging/log.hpp"
#include "core/plugins/runtime/desktop_requests.hpp"
#include "core/plugins/rpc/notifications.hpp"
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

std::string_view plugin_status_name(PluginStatus status) {
  switch (status) {
    case PluginStatus::starting: return "starting";
    case PluginStatus::running: return "running";
    case PluginStatus::failed: return "failed";
    case PluginStatus::stopped: return "stopped";
    case PluginStatus::deactivated: return "deactivated";
  }
  return "failed";
}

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
  auto exited = co_await runtime::with_timeout(clock, std::chrono::seconds(2), child.wait());
  if (!exited) log::warn(runner_target, "plugin process did not exit after kill");
}

asio::awaitable<SessionResult> run_host_session(const RunContext& context, const RpcClient& client,
                                                process::ChildProcess& child, ControlReceiver& control,
                                                OutputChannel::Receiver& output, PluginLogWriter& log,
                                                SubscriptionTable& subscriptions) {
  const std::string& id = context.plugin_id();
  runtime::Clock& clock = *context.clock;
  HostContext host{id, context.diagnostics.get(), context.settings.get(), context.providers.get()};
  const json settings = plugin_settings_value(host);
  const std::string language = context.language ? context.language() : std::string("en");

  // Output that arrives while the session waits for its own answers is kept, in order.
  std::deque<PluginOutput> kept;
  auto leftovers_to_log = [&] {
    for (auto& item : kept) {
      if (auto* out = std::get_if<output::StdoutLine>(&item)) append_plugin_log_entry(log, "info", "stdout", out->line);
      else if (auto* err = std::get_if<output::StderrLine>(&item)) append_plugin_log_entry(log, "warn", "stderr", err->line);
      else if (auto* big = std::get_if<output::Oversized>(&item); big && context.diagnostics)
        report_oversized_line(*context.diagnostics, id, big->stream);
    }
    kept.clear();
  };

  json params = initialize_params(context, settings, language);
  RpcResult answer = co_await request_draining_output(client, output, kept, "initialize", std::move(params),
                                                      initialize_timeout);
  if (!answer) {
    leftovers_to_log();
    co_return "initialize failed: " + answer.error().text();
  }
  std::vector<PluginCommandInfo> commands;
  if (answer->is_object() && answer->contains("commands")) {
    auto checked = check_command_declaration((*answer)["commands"]);
    if (!checked) {
      leftovers_to_log();
      co_return checked.error();
    }
    commands = std::move(*checked);
  }

  auto registry = context.registry ? context.registry : std::make_shared<LivePluginRegistry>();
  LivePluginGuard guard =
      register_live_plugin(registry, id, client, std::move(commands));
  context.publish_status(PluginStatus::running);
  log::info(runner_target, "plugin running", {{"plugin", id}});

  const json late = plugin_settings_value(host);
  if (late != settings) {
    log::debug(runner_target, "settings changed during initialize; pushing settings.changed", {{"plugin", id}});
    json note{{"settings", late}};
    co_await client.notify("settings.changed", std::move(note));
  }
  auto next_ping = clock.now() + ping_interval;

  NotificationContext notes{id, context.manifest.tiles, context.diagnostics.get(), context.events.ui};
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

  std::optional<PluginControl> message;
  bool control_closed = false;
  for (;;) {
    // A message taken by a source that lost the race is kept, never dropped.
    if (!message && !control_closed) {
      if (!kept.empty() || output_closed) {
        std::optional<PluginControl> ready;
        // Poll the control channel without waiting so kept output cannot starve a Stop.
        if (control.try_receive(ready)) message = std::move(ready);
      }
    }
    if (message || control_closed) {
      std::optional<PluginControl> m = std::exchange(message, std::nullopt);
      if (!m || std::holds_alternative<control::Stop>(*m)) break;  // orderly stop
      if (auto* tile = std::get_if<control::TileEvent>(&*m)) {
        json p{{"tileId", tile->tile_id}, {"action", tile->action}};
        if (tile->value) p["value"] = *tile->value;
        const bool queued = co_await client.notify("event", std::move(p));
        if (queued) tile->ack.send(std::monostate{});
      } else if (auto* changed = std::get_if<control::SettingsChanged>(&*m)) {
        json p{{"settings", changed->settings}};
        co_await client.notify("settings.changed", std::move(p));
      }
      continue;
    }
    if (!kept.empty()) {
      PluginOutput item = std::move(kept.front());
      kept.pop_front();
      if (!co_await handle_output(std::move(item))) {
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
      RpcResult pong = co_await request_draining_output(client, output, kept, "ping", json::object(), ping_timeout);
      if (!pong) {
        leftovers_to_log();
        co_return "ping failed: " + pong.error().text();
      }
      continue;
    }

    auto from_control = [&]() -> asio::awaitable<void> {
      auto m = co_await control.receive();
      if (m) message = std::move(m);
      else if (!was_cancelled(co_await asio::this_coro::cancellation_state)) control_closed = true;
    };
    auto from_output = [&]() -> asio::awaitable<void> {
      auto item = co_await output.receive();
      if (item) kept.push_back(std::move(*item));
      else if (!was_cancelled(co_await asio::this_coro::cancellation_state)) output_closed = true;
    };
    co_await (from_control() || from_output() || clock.sleep_until(next_ping));
  }

  // Orderly stop.
  RpcResult bye = co_await request_draining_output(client, output, kept, "shutdown", json::object(), shutdown_timeout);
  if (!bye) log::debug(runner_target, "graceful shutdown request failed", {{"plugin", id}, {"error", bye.error().text()}});
  auto exited = co_await runtime::with_timeout(clock, std::chrono::seconds(3), child.wait());
  if (!exited) {
    log::warn(runner_target, "plugin ignored the shutdown request; terminating its process group", {{"plugin", id}});
    co_await runtime::with_timeout(clock, std::chrono::seconds(1), child.wait());
  }
  leftovers_to_log();
  co_return std::nullopt;
}

}  // namespace plivor::plugins
