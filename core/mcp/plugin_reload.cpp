#include "core/mcp/plugin_reload.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/mcp/plugin_log_reader.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/runtime/task.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/quote.hpp"

namespace plivor::mcp {

namespace {

constexpr std::size_t kWarningTexts = 10;
constexpr std::size_t kWarningChars = 300;
constexpr std::size_t kOutcomeLogs = 20;
constexpr std::size_t kLogEntriesRead = 400;

std::uint64_t wall_ms(const runtime::Clock& clock) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The first `limit` characters of `text` (UTF-8), or nothing when it has no more than that.
std::optional<std::string> cut_characters(const std::string& text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < limit; ++n) {
    if (at >= text.size()) return std::nullopt;
    at += std::max<std::size_t>(1, text::utf8_sequence_at(text, at).length);
  }
  if (at >= text.size()) return std::nullopt;
  return text.substr(0, at);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::vector<std::string> missing_tiles(const std::vector<std::string>& declared, const std::vector<std::string>& rendered) {
  std::vector<std::string> out;
  for (const auto& id : declared) {
    if (std::find(rendered.begin(), rendered.end(), id) == rendered.end()) out.push_back(id);
  }
  return out;
}

std::optional<plugins::PluginSnapshot> snapshot_of(const plugins::PluginSupervisor& supervisor, std::string_view id) {
  for (auto& entry : supervisor.known_plugins()) {
    if (entry.id == id) return std::move(entry);
  }
  return std::nullopt;
}

nlohmann::json call(std::string_view tool, nlohmann::json arguments) {
  return {{"arguments", std::move(arguments)}, {"tool", tool}};
}

}  // namespace

bool split_error_prefix(std::string_view line) { return plugins::is_exception_line(line); }

std::vector<std::string> ReloadWatch::rendered_tiles(std::string_view plugin_id) {
  for (;;) {
    auto event = renders.try_recv();
    if (!event) {
      if (std::holds_alternative<runtime::Lagged>(event.error())) continue;
      break;
    }
    if (const auto* ui = std::get_if<plugins::plugin_event::Ui>(&*event)) {
      if (ui->plugin_id == plugin_id && ui->target == "tile") rendered.insert(ui->tile_id);
    }
  }
  return {rendered.begin(), rendered.end()};
}

ReloadWatch open_reload_watch(const plugins::PluginSupervisor& supervisor, std::string plugin_id) {
  ReloadWatch watch{plugins::StatusWaiter(supervisor.events(), std::move(plugin_id)), supervisor.events().subscribe(), 0,
                    {}};
  watch.start_ms = wall_ms(supervisor.clock());
  return watch;
}

ReloadWarnings condense_reload_warnings(const std::vector<PluginLogEntry>& entries) {
  std::vector<std::string> texts;
  for (const auto& entry : entries) {
    if ((entry.source != "shell" && entry.source != "core") || (entry.level != "warn" && entry.level != "error")) continue;
    std::string text = entry.source + ": " + entry.message;
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->source == "stderr" && split_error_prefix(it->message)) {
      texts.push_back("stderr: " + std::string(text::trim_white_space(it->message)));
      break;
    }
  }
  ReloadWarnings out;
  out.count = texts.size();
  if (texts.size() > kWarningTexts) texts.resize(kWarningTexts);
  for (auto& text : texts) {
    if (auto cut = cut_characters(text, kWarningChars)) text = *cut + "\u2026";
  }
  out.messages = std::move(texts);
  return out;
}

std::optional<nlohmann::json> build_design_review(std::string_view plugin_id,
                                                  const std::vector<plugins::PluginTileDef>& tiles,
                                                  const ReloadWarnings& warnings,
                                                  const std::vector<std::string>& rendered) {
  if (tiles.empty()) return std::nullopt;
  std::vector<std::string> declared;
  for (const auto& tile : tiles) declared.push_back(tile.id);
  const auto missing = missing_tiles(declared, rendered);
  const nlohmann::json clean{
      {"criterion", "clean start: zero shell, core or stderr warnings in this start"},
      {"detail", warnings.count == 0 ? std::string("0 warnings")
                                     : std::to_string(warnings.count) + " warning(s) \u2014 see reload.warnings"},
      {"met", warnings.count == 0}};
  const nlohmann::json all_rendered{
      {"criterion", "every declared tile rendered its tile in this start"},
      {"detail", missing.empty() ? "rendered: " + join(rendered, ", ")
                                 : "rendered: [" + join(rendered, ", ") + "]; missing: [" + join(missing, ", ") +
                                       "] \u2014 render from @app.on_ready"},
      {"met", missing.empty()}};
  nlohmann::json tile_calls = nlohmann::json::array();
  for (const auto& tile : tiles) {
    const std::string key = "plugin:" + std::string(plugin_id) + ":" + tile.id;
    nlohmann::json calls = nlohmann::json::array({call("bar_screenshot", {{"target", key}, {"scale", 3}})});
    if (tile.has_flyout) {
      calls.push_back(call("bar_ui_state", {{"action", "open_flyout"}, {"tileId", key}}));
      calls.push_back(call("bar_screenshot", {{"target", "flyout"}, {"scale", 2}}));
    }
    tile_calls.push_back({{"calls", std::move(calls)}, {"tileId", key}});
  }
  return nlohmann::json{
      {"done", nlohmann::json::array({clean, all_rendered})},
      {"instruction",
       "Photograph every surface with the calls below, after your last write; inspect each PNG against ui_kit "
       "bestPractices (hierarchy, clipping, contrast, raw locale keys, placeholder text, control size) and exercise "
       "the empty, populated, editor and error states. Report the surfaces photographed and any you could not. `done` "
       "lists what the host could check itself."},
      {"logs", call("plugin_logs", {{"id", plugin_id}})},
      {"read", call("ui_kit", {{"sections", {"bestPractices", "snippets"}}})},
      {"status", "pending"},
      {"tiles", std::move(tile_calls)}};
}

std::string reload_status_line(std::string_view plugin_id, const ReloadOutcomeOut& outcome) {
  const std::string id = text::quote_escaped(plugin_id);
  // An unconfirmed start is still starting, whatever the registry showed when the wait began.
  const auto status = outcome.settled ? outcome.status : plugins::PluginStatus::starting;
  switch (status) {
    case plugins::PluginStatus::running: {
      if (outcome.warnings.count > 0) {
        return "plugin " + id + " is running with " + std::to_string(outcome.warnings.count) +
               " warning(s) \u2014 fix them before the visual review: " + join(outcome.warnings.messages, " | ");
      }
      if (!outcome.design_review) return "plugin " + id + " is running \u2014 clean start";
      const auto missing = missing_tiles(outcome.tiles, outcome.rendered);
      const std::string tiles_text =
          missing.empty() ? "all " + std::to_string(outcome.tiles.size()) + " tile(s) rendered"
                          : "tile(s) " + join(missing, ", ") +
                                " never rendered a tile in this start \u2014 render from @app.on_ready";
      return "plugin " + id + " is running \u2014 clean start (" + tiles_text +
             "); visual review is still pending: photograph every surface with the calls in reload.designReview "
             "before reporting completion";
    }
    case plugins::PluginStatus::failed:
      return "plugin " + id + " failed to start: " + outcome.error.value_or("no reason reported");
    case plugins::PluginStatus::stopped:
      return "plugin " + id + " is stopped";
    case plugins::PluginStatus::deactivated:
      return "plugin " + id +
             " is DEACTIVATED and was not started; the files are written and kept \u2014 call plugin_set_active(id=" +
             id + ", active=true) to run it again";
    case plugins::PluginStatus::starting:
      break;
  }
  std::string suffix;
  for (const auto& message : outcome.warnings.messages) {
    if (message.starts_with("stderr: ")) {
      suffix = "; " + message + " so far";
      break;
    }
  }
  return "plugin " + id + " is still starting after " + std::to_string(kReloadStatusWait.count()) +
         "s \u2014 a python plugin's FIRST run provisions its toolchain via uv and can take a minute; poll plugin_list "
         "or plugin_logs for the result" +
         suffix;
}

boost::asio::awaitable<WatchedRestart> restart_with_watch(std::shared_ptr<plugins::PluginSupervisor> supervisor,
                                                          std::string plugin_id) {
  auto watch = std::make_shared<std::optional<ReloadWatch>>();
  auto open_watch = [watch, supervisor, plugin_id] { watch->emplace(open_reload_watch(*supervisor, plugin_id)); };
  auto restart = runtime::spawn(supervisor->executor(), supervisor->restart(plugin_id, std::move(open_watch)));
  WatchedRestart out;
  out.restarted = co_await restart.join();
  if (out.restarted && *watch) out.watch.emplace(std::move(**watch));
  co_return out;
}

boost::asio::awaitable<ReloadOutcomeOut> wait_for_reload_outcome(const McpServer& server, std::string plugin_id,
                                                                 ReloadWatch watch) {
  const auto& supervisor = *server.supervisor();
  runtime::Clock& clock = supervisor.clock();
  ReloadOutcomeOut out;
  const auto initial = snapshot_of(supervisor, plugin_id);
  const auto known = initial ? initial->status : plugins::PluginStatus::starting;
  auto status = co_await plugins::await_plugin_status(std::move(watch.waiter), kReloadStatusWait, known, clock);
  out.status = status.status;
  out.error = std::move(status.error);
  out.settled = status.settled;

  std::vector<plugins::PluginTileDef> tiles;
  if (auto now = snapshot_of(supervisor, plugin_id); now && now->manifest) tiles = now->manifest->tiles;
  for (const auto& tile : tiles) out.tiles.push_back(tile.id);

  if (out.status == plugins::PluginStatus::running && out.settled) {
    const auto deadline = clock.now() + kReloadTileWait;
    out.rendered = watch.rendered_tiles(plugin_id);
    while (!tiles.empty() && !missing_tiles(out.tiles, out.rendered).empty() && clock.now() < deadline) {
      co_await clock.sleep_for(kReloadTilePoll);
      out.rendered = watch.rendered_tiles(plugin_id);
    }
    if (!out.rendered.empty()) co_await clock.sleep_for(kReloadTileSettle);
  }

  std::vector<PluginLogEntry> entries;
  if (auto read = read_plugin_log_entries(server.data_dir(), plugin_id, std::nullopt, std::nullopt, kLogEntriesRead)) {
    for (auto& entry : read->entries) {
      if (entry.ts >= watch.start_ms) entries.push_back(std::move(entry));
    }
  }
  out.warnings = condense_reload_warnings(entries);
  const std::size_t first = entries.size() > kOutcomeLogs ? entries.size() - kOutcomeLogs : 0;
  out.logs.assign(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(first)),
                  std::make_move_iterator(entries.end()));
  if (out.status == plugins::PluginStatus::running && out.settled) {
    out.design_review = build_design_review(plugin_id, tiles, out.warnings, out.rendered);
  }
  out.hot_reload = supervisor.hot_reload();
  co_return out;
}

boost::asio::awaitable<std::expected<PluginReloadResult, RpcError>> plugin_reload(const McpServer& server,
                                                                                   PluginIdParams params) {
  if (auto valid = validate_plugin_id(params.id); !valid) co_return std::unexpected(valid.error());
  const auto& supervisor = server.supervisor();
  if (!supervisor) co_return std::unexpected(RpcError{kInternalError, "the plugin supervisor is not running", {}});
  // Assigned and named, not braced and bound: that form read freed memory under g++ 12.
  WatchedRestart restart = co_await restart_with_watch(supervisor, params.id);
  if (!restart.restarted) {
    const auto& refusal = restart.restarted.error();
    if (refusal.kind == plugins::PluginActionError::Kind::Deactivated) {
      co_return std::unexpected(RpcError{kInvalidParams,
                                         "plugin " + text::quote_escaped(params.id) + " is deactivated; call plugin_set_active with id=" +
                                             text::quote_escaped(params.id) + " and active=true before reloading",
                                         {}});
    }
    co_return std::unexpected(RpcError{kInvalidParams, refusal.message(), {}});
  }
  if (!restart.watch) co_return std::unexpected(RpcError{kInternalError, "plugin " + text::quote_escaped(params.id) + " was not started again", {}});
  auto wait = wait_for_reload_outcome(server, params.id, std::move(*restart.watch));
  PluginReloadResult result;
  result.reload = co_await std::move(wait);
  result.message = reload_status_line(params.id, result.reload);
  co_return result;
}

}  // namespace plivor::mcp
