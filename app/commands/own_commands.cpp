/*
 * Binds the command layer's handlers to the dispatcher and implements the basic ones: logging from
 * the page, the start-up snapshot, the plugin registry and the Python runtime status. The handlers
 * with a body here look up AppState in the call's shared state and turn a failed lookup into the
 * command's error. build_ui_state does the largest job: it takes one copy of the configuration and
 * joins it with locale texts, theme tokens and paths. The remaining commands come from the bind
 * functions of their own modules, which bind_own_commands calls in turn.
 */
#include "app/commands/own_commands.hpp"

#include "app/commands/arguments.hpp"
#include "app/commands/config_commands.hpp"
#include "app/commands/files.hpp"
#include "app/commands/plugin_commands.hpp"
#include "app/commands/plugin_list.hpp"
#include "app/commands/runtime_commands.hpp"
#include "app/commands/settings_queries.hpp"
#include "app/commands/update.hpp"
#include "app/commands/plugin_ui_commands.hpp"
#include "app/commands/shortcut_commands.hpp"
#include "app/commands/store_commands.hpp"
#include "app/commands/store_install_commands.hpp"
#include "app/commands/theme_file_commands.hpp"
#include "core/i18n/locale.hpp"
#include "core/config/config_json.hpp"
#include "core/legal/acceptance.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::app::commands {

using nlohmann::ordered_json;

namespace {

// A section writer's text: a whole object, or one member (`"layout":{...}`) whose value is taken.
ordered_json compact(const std::string& text) {
  // An object's text starts with a brace, so a leading quote marks a bare member. "layout":{"a":1}
  // is wrapped to {"layout":{"a":1}} and gives {"a":1}. Only the first member is taken, and text
  // that is not valid JSON makes parse throw.
  if (!text.starts_with('"')) return ordered_json::parse(text);
  ordered_json wrapped = ordered_json::parse("{" + text + "}");
  return wrapped.begin().value();
}

// Without the shortcut service (a tool that did not start it), or with a path that cannot be
// written as text, the list is empty.
ordered_json shortcuts_member(const AppState& state, const config::ShortcutsConfig& shortcuts) {
  if (state.shortcuts) {
    auto snapshot = shortcuts_snapshot_json(*state.shortcuts, shortcuts);
    if (snapshot) return std::move(*snapshot);
    logging::warn("plivor::commands", "cannot write the shortcuts snapshot", {{"error", snapshot.error()}});
  }
  std::string text;
  // Only the first and last members are empty; the labels setting and both sizes still come from
  // the configuration.
  shortcuts::ShortcutsSnapshot bare{{}, shortcuts.labels, shortcuts.icon_size, shortcuts.label_size, {}};
  (void)shortcuts::serialize_shortcuts_snapshot(bare, text);
  return ordered_json::parse(text);
}

// Matching is exact, so "info", "Error" and unknown names all end up as info rather than failing
// the call.
logging::Level shell_level(std::string_view level) {
  if (level == "error") return logging::Level::error;
  if (level == "warn") return logging::Level::warn;
  if (level == "debug") return logging::Level::debug;
  return logging::Level::info;
}

// Writes one message from the page to one of two places: with a pluginId to that plugin's log
// under logs, otherwise to the program's log under shell_target. The arguments are decoded before
// anything is written, so a call with a bad one leaves no line behind.
CommandResult ui_log(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  const Args args{call.command, call.args, call.bytes_payload};
  auto level = decode_arg<std::string>(args, "level");
  if (!level) return std::unexpected(level.error());
  auto message = decode_arg<std::string>(args, "message");
  if (!message) return std::unexpected(message.error());
  auto fields = arg_member(args, {"fields", ArgType::any, true});
  if (!fields) return std::unexpected(fields.error());
  auto plugin = decode_optional_arg<std::string>(args, "pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  // The plugin log gets the level as the text the page sent; shell_level is applied only on the
  // program log's path below.
  if (*plugin) {
    // The plugin log's writer checks the id before it forms a path.
    plugins::write_plugin_log((*state)->data_dir / "logs", **plugin, *level, "shell", *message, *fields);
    return ordered_json();
  }
  // Absent fields are logged as the text null, so the line has a fields entry either way.
  const std::string fields_text = *fields ? (*fields)->dump() : std::string("null");
  logging::emit(shell_level(*level), shell_target, *message,
                {{"fields", logging::TextForm{fields_text}}});
  return ordered_json();
}

// The probe is as necessary as the state: without a registered MemoryProbe the call fails, even
// though the mode only decides whether one member is added.
CommandResult get_ui_state(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  auto probe = state_arg<MemoryProbe>(call, "probe");
  if (!probe) return std::unexpected(probe.error());
  return build_ui_state(**state, (*probe)->mode);
}

CommandResult get_plugins(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  // An unset registry answers an empty array, so the page gets a list in both cases.
  return (*state)->plugin_registry ? (*state)->plugin_registry() : ordered_json::array();
}

CommandResult get_runtime_status(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  const auto& python = (*state)->python;
  // Without a running provisioner the installation on disk tells whether Python is there.
  const plugins::RuntimeStatus status =
      python ? python->current_status()
             : (plugins::find_managed_python((*state)->data_dir / "tools") ? plugins::RuntimeStatus::ready()
                                                                           : plugins::RuntimeStatus::absent());
  // The status goes through its own serializer and is parsed back, so the reply has exactly the
  // form that serializer defines.
  return ordered_json::parse(plugins::serialize_runtime_status(status));
}

}  // namespace

ordered_json build_ui_state(const AppState& state, diagnostics::Mode probe) {
  // The sections below read this copy, so a configuration change during the build cannot mix old
  // and new values, such as the language with another language's texts.
  const config::PlivorConfig config = state.current_config();  // the one copy
  const ordered_json value = config::config_to_value(config);
  ordered_json out;
  out["language"] = config.language;
  out["layout"] = compact(config::serialize_layout_config(config.layout));
  // Taken from the whole configuration's JSON form, since this member has no section writer here;
  // at throws if the key is missing.
  out["zOrder"] = value.at("zOrder");
  out["pluginsHidden"] = config.plugins_hidden;
  out["pluginsDeactivated"] = config.plugins_deactivated;
  out["effects"] = compact(config::serialize_effects_config(config.effects));
  out["shortcuts"] = shortcuts_member(state, config.shortcuts);
  // Starts as an explicit object because a default ordered_json is null: an empty catalog must
  // reach the page as {}. The theme and plugins members below do the same.
  ordered_json locale = ordered_json::object();
  for (auto& [key, text] : i18n::load_locale(state.data_dir, config.language)) locale[key] = std::move(text);
  out["locale"] = std::move(locale);
  ordered_json theme = ordered_json::object();
  for (const auto& [name, token] : themes::resolve_theme_tokens(state.data_dir, config.theme)) theme[name] = token;
  out["theme"] = std::move(theme);
  out["themeName"] = config.theme;
  out["appearance"] = compact(config::appearance_config_compact(config.appearance));
  out["popups"] = compact(config::serialize_popups_config(config.popups));
  out["settingsWindow"] = compact(config::serialize_settings_window_config(config.settings_window));
  out["pluginOrder"] = config.plugin_order;
  ordered_json plugins = ordered_json::object();
  for (const auto& [id, settings] : config.plugins) plugins[id] = settings;
  out["plugins"] = std::move(plugins);
  out["dataRoot"] = (state.data_dir / "data").string();
  out["embedRoot"] = embed_root_url(state);
  // Inverted on purpose: the page is told that acceptance is still needed, not that it was given.
  out["legalRequired"] = !legal::terms_accepted(state.data_dir);
  // The key is left out entirely when no probe is set, rather than sent as null or "none".
  if (probe != diagnostics::Mode::none) out["memoryProbe"] = diagnostics::mode_name(probe);
  return out;
}

ordered_json reservation_status_json(ReservationStatus status) {
  return status == ReservationStatus::ready ? "ready" : "permissionRequired";
}

// Turns a write result into an optional error text, so a caller tests for a problem instead of for
// success. A failed write to /d/a.json gives "cannot write /d/a.json: " followed by the system's
// message.
std::optional<std::string> cannot_write_error(const std::expected<void, std::error_code>& written,
                                              const std::filesystem::path& path) {
  if (written) return std::nullopt;
  return "cannot write " + path.string() + ": " + written.error().message();
}

// Binding needs no application state, because the handlers look it up when they are called.
// take_plugin_ui is registered inside bind_plugin_ui_commands.
void bind_own_commands(Dispatcher& dispatcher) {
  dispatcher.bind_sync("ui_log", ui_log);
  dispatcher.bind_sync("get_ui_state", get_ui_state);
  dispatcher.bind_sync("get_plugins", get_plugins);
  dispatcher.bind_sync("get_runtime_status", get_runtime_status);
  bind_plugin_ui_commands(dispatcher);
  bind_plugin_commands(dispatcher);
  bind_shortcut_commands(dispatcher);
  bind_settings_queries(dispatcher);
  bind_plugin_list(dispatcher);
  bind_runtime_commands(dispatcher);
  bind_update_commands(dispatcher);
  // No dialog function is passed, so the default argument host::show_file_dialog applies.
  bind_file_commands(dispatcher);
  bind_store_commands(dispatcher);
  bind_store_install_commands(dispatcher);
  bind_config_commands(dispatcher);
  bind_theme_file_commands(dispatcher);
  // Both reservation commands answer a constant "ready"; the request neither waits nor changes
  // anything.
  dispatcher.bind_sync("get_reservation_status",
                       [](const CallContext&) -> CommandResult { return reservation_status_json(ReservationStatus::ready); });
  dispatcher.bind_sync("request_reservation_access",
                       [](const CallContext&) -> CommandResult { return reservation_status_json(ReservationStatus::ready); });
}

}  // namespace plivor::app::commands
