#include "app/surfaces/settings.hpp"

#include <array>

#include "app/commands/arguments.hpp"
#include "app/platform/surface_window.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

namespace {

constexpr std::string_view settings_label = "settings";

constexpr std::array<std::string_view, 19> known_groups{
    "bar/layout",     "bar/themes",      "bar/colors",      "bar/behavior",  "bar/community",
    "bar/appearance", "system/general",  "system/updates",  "system/advanced", "system/audio",
    "system/about",   "system/legal",    "design/themes",   "plugins/store", "design",
    "system",         "plugins",         "shortcuts",       "legal"};

bool plugin_detail(std::string_view group) {
  constexpr std::string_view prefix = "plugins/detail/";
  if (!group.starts_with(prefix) || group.size() == prefix.size()) return false;
  for (char c : group.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

Result report_settings_open_changed(SurfaceManager& manager) {
  auto open = manager.settings_open();
  if (!open) return std::unexpected(open.error());
  if (auto sent = emit_named_surface_event(manager.framework(), "settings-open-changed", *open, "bar"); !sent)
    return fail("failed to report Settings visibility to the bar", sent.error());
  return {};
}

}  // namespace

std::string normalize_settings_group(std::string_view requested) {
  for (auto known : known_groups)
    if (requested == known) return std::string(known);
  if (requested == "info") return "system";
  if (requested == "tiles") return "plugins";
  if (plugin_detail(requested)) return std::string(requested);
  return "bar";
}

boost::asio::awaitable<Result> focus_settings_window(SurfaceManager& manager) {
  SurfaceFramework& fw = manager.framework();
  std::function<Result()> work = [&fw]() -> Result {
    if (auto shown = fw.show(settings_label); !shown) return fail("failed to show the settings window", shown.error());
    if (auto focused = fw.focus(settings_label); !focused)
      return fail("failed to focus the settings window", focused.error());
    return {};
  };
  auto running = on_main(fw, std::move(work));
  co_return co_await std::move(running);
}

boost::asio::awaitable<Result> present_settings_surface(SurfaceManager& manager) {
  auto group = manager.with_state([](SurfaceState& s) { return s.settings_group.value_or("bar"); });
  if (!group) co_return std::unexpected(group.error());
  const config::PlivorConfig config = manager.current_config();
  logging::debug(surfaces_target, "presenting settings", {{"surface", settings_label}, {"group", *group}});
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  SurfaceFramework& fw = manager.framework();
  auto visible = fw.visible(settings_label);
  if (!visible) co_return fail("failed to read settings visibility", visible.error());
  if (!*visible) {
    const platform::SettingsPlacement p = platform::settings_placement(*monitor, config.settings_window);
    std::function<Result()> work = [&fw, p]() -> Result {
      if (auto moved = fw.move(settings_label, p.position); !moved)
        return fail("failed to place settings surface", moved.error());
      if (auto sized = fw.resize(settings_label, p.width, p.height); !sized)
        return fail("failed to size settings surface", sized.error());
      return {};
    };
    auto placing = on_main(fw, std::move(work));
    if (Result placed = co_await std::move(placing); !placed) co_return placed;
  }
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["group"] = *group;
  if (auto sent = emit_named_surface_event(fw, "surface-settings", payload); !sent)
    co_return fail("failed to send settings surface state", sent.error());
  auto focusing = focus_settings_window(manager);
  co_return co_await std::move(focusing);
}

boost::asio::awaitable<Result> show_settings_surface(SurfaceManager& manager, std::string requested,
                                                     SettingsSize size) {
  const std::string group = normalize_settings_group(requested);
  auto ensuring = manager.ensure_surface_async(SurfaceKind::settings, size);
  if (auto window = co_await std::move(ensuring); !window) co_return std::unexpected(window.error());
  auto previous = manager.with_state([&](SurfaceState& s) { return std::exchange(s.settings_group, group); });
  if (!previous) co_return std::unexpected(previous.error());
  Result presented;
  auto ready = manager.is_surface_ready(SurfaceKind::settings);
  if (!ready) {
    presented = std::unexpected(ready.error());
  } else if (*ready) {
    auto presenting = present_settings_surface(manager);
    presented = co_await std::move(presenting);
  }
  if (!presented) {
    // A failed first opening leaves settings closed.
    if (auto restored = manager.with_state([&](SurfaceState& s) { s.settings_group = *previous; }); !restored)
      co_return restored;
  }
  Result reported = report_settings_open_changed(manager);
  if (!presented) co_return presented;
  co_return reported;
}

boost::asio::awaitable<Result> open_settings(SurfaceManager& manager, std::string group) {
  const config::PlivorConfig config = manager.current_config();
  auto showing =
      show_settings_surface(manager, std::move(group), SettingsSize{config.settings_window.width, config.settings_window.height});
  co_return co_await std::move(showing);
}

boost::asio::awaitable<Result> toggle_settings(SurfaceManager& manager) {
  const config::PlivorConfig config = manager.current_config();
  auto open = manager.settings_open();
  if (!open) co_return std::unexpected(open.error());
  SurfaceFramework& fw = manager.framework();
  if (*open && fw.has_window(settings_label)) {
    auto focused = fw.has_focus(settings_label);
    // A focus that cannot be read counts as focused: the toggle closes.
    if (!focused || *focused) {
      std::function<Result()> work = [&manager] { return manager.close_surface(SurfaceKind::settings); };
      auto closing = on_main(fw, std::move(work));
      co_return co_await std::move(closing);
    }
    auto focusing = focus_settings_window(manager);
    co_return co_await std::move(focusing);
  }
  auto showing =
      show_settings_surface(manager, "bar", SettingsSize{config.settings_window.width, config.settings_window.height});
  co_return co_await std::move(showing);
}

namespace {

boost::asio::awaitable<commands::CommandResult> open_command(commands::CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto group = commands::decode_optional_arg<std::string>(args, "group");
  if (!group) co_return std::unexpected(group.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = open_settings(**manager, group->value_or("bar"));
  co_return command_answer(co_await std::move(running));
}

boost::asio::awaitable<commands::CommandResult> toggle_command(commands::CallContext call) {
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = toggle_settings(**manager);
  co_return command_answer(co_await std::move(running));
}

}  // namespace

void bind_settings_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_async("open_settings", open_command);
  dispatcher.bind_async("toggle_settings", toggle_command);
}

}  // namespace plivor::app::surfaces
