/*
 * Turns each configuration change into events and window updates by comparing its previous and
 * current configuration. run_config_listener receives changes and awaits handle_config_change for
 * one before it takes the next. That function moves the bar, then announces language, theme and
 * the other sections where they differ, and restacks the bar last. The emitter, the port and the
 * callbacks in the services may each be empty, and the step that needs one is then skipped.
 */
#include "app/commands/config_listener.hpp"

#include <variant>

#include "app/commands/bar_layout_change.hpp"
#include "core/config/config_json.hpp"
#include "core/json/codec.hpp"
#include "core/logging/log.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::app::commands {

using nlohmann::ordered_json;

namespace {

constexpr std::string_view settings_label = "settings";

// parse throws on malformed text. run_config_listener catches that, but the rest of the change's
// events and the restack are then skipped.
ordered_json parsed(const std::string& compact) { return ordered_json::parse(compact); }
// The section writers that give one member (`"layout":{...}`) give the payload itself.
ordered_json wrapped(const std::string& member) { return ordered_json::parse("{" + member + "}"); }

// Builds an object with one key: member("order", x) gives {"order": x}. The value starts as null
// and becomes an object at the first operator[].
ordered_json member(std::string_view key, ordered_json value) {
  ordered_json out;
  out[std::string(key)] = std::move(value);
  return out;
}

// A failed send never stops the handling, and is not logged.
void send(const ConfigListenerServices& services, std::string_view event, const ordered_json& payload) {
  // Calling an empty std::function would throw, hence the test.
  if (services.emit) (void)services.emit(event, payload);
}

// Takes references, so the caller must keep both objects alive until the coroutine ends;
// handle_config_change does so by awaiting it at once.
boost::asio::awaitable<void> apply_language(const config::PlivorConfig& current, const ConfigListenerServices& services) {
  const i18n::LocaleCatalog catalog = i18n::load_locale(services.data_dir, current.language);
  // Without the callback the title stays empty, and the retitling below is skipped while the event
  // is still sent.
  std::string title = services.settings_title ? services.settings_title(catalog) : std::string();
  // Made an object from the start, so an empty catalog is sent as {} and not as null.
  ordered_json locale = ordered_json::object();
  for (const auto& [key, text] : catalog) locale[key] = text;
  ordered_json payload;
  payload["language"] = current.language;
  payload["locale"] = std::move(locale);
  send(services, "locale-changed", payload);
  // A settings window made later takes the title too.
  if (title.empty() || !services.port) co_return;
  auto retitling = services.port->set_window_title(std::string(settings_label), std::move(title));
  if (PortResult retitled = co_await std::move(retitling); !retitled)
    logging::warn(config_target, "failed to retitle the settings window", {{"error", retitled.error()}});
}

// Steps 4 to 6: the section events after the theme, in their order.
void send_section_events(const config::ConfigChange& change, const ConfigListenerServices& services) {
  // Each section is tested on its own, so one change can send several events, and a section that
  // did not change sends none.
  const auto& was = change.previous;
  const auto& now = change.current;
  if (!config::layout_config_eq(was.layout, now.layout))
    send(services, "layout-changed", wrapped(config::serialize_layout_config(now.layout)));
  if (was.z_order != now.z_order) send(services, "z-order-changed", member("zOrder", std::string(json::enum_name(now.z_order))));
  // The event carries null, not the new shortcuts. The icon fetch follows it and gets the whole
  // pinned list, whichever part of the shortcuts changed.
  if (!config::shortcuts_config_eq(was.shortcuts, now.shortcuts)) {
    send(services, "shortcuts-changed", nullptr);
    if (services.fetch_website_icons) services.fetch_website_icons(now.shortcuts.pinned);
  }
  if (!config::effects_config_eq(was.effects, now.effects))
    send(services, "effects-changed", wrapped(config::serialize_effects_config(now.effects)));
  // This writer gives the bare value, so the key is added with member(); the layout, effects and
  // popups writers include their key and go through wrapped().
  if (was.appearance != now.appearance)
    send(services, "appearance-changed", member("appearance", parsed(config::appearance_config_compact(now.appearance))));
  if (was.audio != now.audio) send(services, "audio-settings-changed", parsed(config::serialize_audio_config(now.audio)));
  if (!config::popups_config_eq(was.popups, now.popups))
    send(services, "popups-changed", wrapped(config::serialize_popups_config(now.popups)));
  if (was.settings_window != now.settings_window)
    send(services, "settings-window-changed",
         member("settingsWindow", parsed(config::serialize_settings_window_config(now.settings_window))));
  // The payload key differs from the field: plugins_hidden travels as "disabled",
  // plugins_deactivated as "deactivated".
  if (was.plugins_hidden != now.plugins_hidden) send(services, "plugins-hidden-changed", member("disabled", now.plugins_hidden));
  if (was.plugins_deactivated != now.plugins_deactivated)
    send(services, "plugins-deactivated-changed", member("deactivated", now.plugins_deactivated));
  if (was.plugin_order != now.plugin_order) send(services, "plugin-order-changed", member("order", now.plugin_order));
}

}  // namespace

void emit_theme_changed(const EventEmitter& emit, const std::filesystem::path& data_dir, const std::string& theme) {
  // Without an emitter the tokens would be resolved for nothing.
  if (!emit) return;
  ordered_json tokens = ordered_json::object();
  for (const auto& [name, value] : themes::resolve_theme_tokens(data_dir, theme)) tokens[name] = value;
  ordered_json payload;
  payload["theme"] = std::move(tokens);
  payload["themeName"] = theme;
  (void)emit("theme-changed", payload);
}

boost::asio::awaitable<void> handle_config_change(const config::ConfigChange& change, const ConfigListenerServices& services) {
  // The bar's move is awaited before the first event of this change goes out.
  if (services.port) {
    auto moving = move_bar_for_layout_change(change, *services.port);
    co_await std::move(moving);
  }
  if (change.previous.language != change.current.language) {
    auto applying = apply_language(change.current, services);
    co_await std::move(applying);
  }
  if (change.previous.theme != change.current.theme) emit_theme_changed(services.emit, services.data_dir, change.current.theme);
  send_section_events(change, services);
  if (services.port) {
    // Read only now, after the awaits, because the configuration may have moved on meanwhile. If B
    // is being handled when C is applied, the events above describe B and the bar is restacked by
    // C.
    const config::PlivorConfig live = services.current_config ? services.current_config() : change.current;
    restack_bar_for_layout_change(change, *services.port, live);
  }
}

// Both parameters are taken by value, so the coroutine's frame owns them for as long as the task
// runs.
boost::asio::awaitable<void> run_config_listener(config::ConfigChannel::Receiver changes, ConfigListenerServices services) {
  for (;;) {
    auto receiving = changes.recv();
    auto change = co_await std::move(receiving);
    if (!change) {
      if (std::holds_alternative<runtime::Closed>(change.error())) co_return;
      // Lost changes are not replayed: the next one carries its own previous configuration.
      const std::uint64_t skipped = std::get<runtime::Lagged>(change.error()).missed;
      logging::warn(config_target, "config event listener lagged", {{"skipped", skipped}});
      if (services.handled) services.handled(skipped);
      continue;
    }
    // One change that cannot be handled must not end the listener for every later one.
    try {
      auto handling = handle_config_change(*change, services);
      co_await std::move(handling);
    } catch (const std::exception& e) {
      logging::error(config_target, "failed to apply a configuration change to the windows", {{"error", e.what()}});
    }
    // Reached after a caught failure too, so the numbers reported add up to the changes dealt
    // with: a lag of 3 and then two changes report 3, 1 and 1, five in all.
    if (services.handled) services.handled(1);
  }
}

}  // namespace plivor::app::commands
