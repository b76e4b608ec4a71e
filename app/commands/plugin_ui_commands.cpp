/*
 * Connects plugin UI in the windows with the plugins behind it. Windows fetch stored UI through
 * the delivery object, and managed popups are listed and report their events through the desktop
 * services. Actions travel the other way, either to the session behind a popup or through the
 * supervisor to the plugin. The shared objects are looked up on each call: a missing delivery
 * means an empty answer, a missing desktop service or supervisor an error.
 */
#include "app/commands/plugin_ui_commands.hpp"

#include "app/commands/arguments.hpp"
#include "core/plugin_ui/desktop_services.hpp"
#include "core/plugin_ui/window_takes.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Until the delivery is registered no plugin UI is stored, so a window has nothing to take.
CommandResult take_plugin_ui(const CallContext& call) {
  if (!call.state) return ordered_json::array();
  auto delivery = call.state->get<plugin_ui::PluginUiDelivery>("");
  if (!delivery) return ordered_json::array();
  // The qualified name is needed: unqualified, it would find this handler of the same name. The
  // calling window selects what is taken.
  auto items = plugin_ui::take_plugin_ui(**delivery, call.window);
  if (!items) return std::unexpected(items.error());
  return ordered_json(std::move(*items));
}

// Reads the delivery's store directly and has no error path of its own, unlike take_plugin_ui.
CommandResult get_plugin_ui(const CallContext& call) {
  if (!call.state) return ordered_json::array();
  auto delivery = call.state->get<plugin_ui::PluginUiDelivery>("");
  if (!delivery) return ordered_json::array();
  return ordered_json(plugin_ui::get_plugin_ui(*(*delivery)->store, call.window));
}

// A missing desktop service is an error here, not an empty list, so the page can tell it from
// having no popups.
CommandResult get_managed_popups(const CallContext& call) {
  auto services = state_arg<plugin_ui::DesktopServices>(call, "desktop");
  if (!services) return std::unexpected(services.error());
  return (*services)->managed_popups();
}

asio::awaitable<CommandResult> popup_event_report(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto instance = decode_arg<std::uint64_t>(args, "instanceId");
  if (!instance) co_return std::unexpected(instance.error());
  // This is the popup's reported state as text, not AppState; it is handed on as received, and a
  // refusal comes back from the services.
  auto state = decode_arg<std::string>(args, "state");
  if (!state) co_return std::unexpected(state.error());
  auto services = state_arg<plugin_ui::DesktopServices>(call, "desktop");
  if (!services) co_return std::unexpected(services.error());
  auto reported = co_await (*services)->report_popup_event(call.window, *instance, *state);
  if (!reported) co_return std::unexpected(reported.error());
  co_return ordered_json();
}

// Delivers a tile action by one of two routes, chosen by whether popupInstanceId is present. The
// arguments are decoded before either route is tried, so a malformed call reaches no plugin.
asio::awaitable<CommandResult> plugin_action(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto plugin_id = decode_arg<std::string>(args, "pluginId");
  if (!plugin_id) co_return std::unexpected(plugin_id.error());
  auto tile_id = decode_arg<std::string>(args, "tileId");
  if (!tile_id) co_return std::unexpected(tile_id.error());
  auto action = decode_arg<std::string>(args, "action");
  if (!action) co_return std::unexpected(action.error());
  auto value_member = arg_member(args, {"value", ArgType::any, true});
  if (!value_member) co_return std::unexpected(value_member.error());
  // Kept as an optional so that an action without a value stays distinct from one that carries a
  // value. It is a copy, which the supervisor route can move from later.
  std::optional<json> value;
  if (*value_member) value = **value_member;
  auto popup = decode_optional_arg<std::uint64_t>(args, "popupInstanceId");
  if (!popup) co_return std::unexpected(popup.error());

  if (*popup) {
    // An action inside a managed popup goes to the session that showed it.
    auto services = state_arg<plugin_ui::DesktopServices>(call, "desktop");
    if (!services) co_return std::unexpected(services.error());
    auto session = (*services)->popup_session(**popup, *plugin_id, *tile_id);
    if (!session) co_return std::unexpected(session.error());
    // A list of pairs that start with a string becomes a JSON object: tile "main" with action
    // "toggle" gives a tileId and an action member. The value key is added only when a value came
    // with the call.
    json params{{"tileId", *tile_id}, {"action", *action}};
    if (value) params["value"] = *value;
    // A plugin that stops reading its input must not hold the call open: the same 3 s as the
    // supervisor's route, then the busy text.
    auto notifying = session->client.notify("event", std::move(params));
    // The result has two layers: the outer one fails when the time limit passes, the inner one
    // when the notification itself fails. They are checked in that order, because the inner one
    // exists only if the wait finished in time.
    auto handed = co_await runtime::with_timeout(runtime::system_clock(), plugins::action_ack_limit, std::move(notifying));
    if (!handed)
      co_return std::unexpected(plugins::PluginActionError::of(plugins::PluginActionError::Kind::Busy, *plugin_id).message());
    if (!*handed) co_return std::unexpected(std::string("popup's plugin session ended; open its current tile"));
    co_return ordered_json();
  }
  // Actions outside a popup need no desktop service; the supervisor finds the plugin by its id.
  auto supervisor = state_arg<plugins::PluginSupervisor>(call, "supervisor");
  if (!supervisor) co_return std::unexpected(supervisor.error());
  auto delivered = co_await (*supervisor)->send_action(*plugin_id, *tile_id, *action, std::move(value));
  if (!delivered) co_return std::unexpected(delivered.error().message());
  co_return ordered_json();
}

}  // namespace

// The two handlers that wait, for a popup report or an action's delivery, are bound as async
// coroutines; the other three answer at once and are bound sync.
void bind_plugin_ui_commands(Dispatcher& dispatcher) {
  dispatcher.bind_sync("take_plugin_ui", take_plugin_ui);
  dispatcher.bind_sync("get_plugin_ui", get_plugin_ui);
  dispatcher.bind_sync("get_managed_popups", get_managed_popups);
  dispatcher.bind_async("popup_event_report", popup_event_report);
  dispatcher.bind_async("plugin_action", plugin_action);
}

}  // namespace plivor::app::commands
