#include "app/surfaces/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/commands/arguments.hpp"
#include "app/platform/surface_window.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

namespace {

constexpr std::string_view settings_label = "settings";
constexpr std::string_view settings_target = "plivor::surfaces::settings";
constexpr std::uint32_t min_settings_width = 640;
constexpr std::uint32_t min_settings_height = 480;

// Physical to logical, halves away from zero; a non-number is 0.
std::int64_t to_logical(double physical, double scale) {
  const double v = std::round(physical / scale);
  return std::isfinite(v) ? static_cast<std::int64_t>(std::clamp(v, -9.2e18, 9.2e18)) : 0;
}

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
    if (auto restored = fw.unminimize(settings_label); !restored)
      return fail("failed to unminimize the settings window", restored.error());
    if (auto shown = fw.show(settings_label); !shown) return fail("failed to show the settings window", shown.error());
    if (auto focused = fw.focus(settings_label); !focused)
      return fail("failed to focus the settings window", focused.error());
    return {};
  };
  auto running = on_main(fw, std::move(work));
  co_return co_await std::move(running);
}

Result place_settings_window(SurfaceFramework& fw, const MonitorInfo& monitor, const config::SettingsWindowConfig& settings) {
  const platform::SettingsPlacement p = platform::settings_placement(monitor, settings);
  if (auto moved = fw.move(settings_label, p.position); !moved) return fail("failed to place settings surface", moved.error());
  if (auto sized = fw.resize(settings_label, p.width, p.height); !sized)
    return fail("failed to size settings surface", sized.error());
  return {};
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
    std::function<Result()> work = [&fw, &monitor, &config] { return place_settings_window(fw, *monitor, config.settings_window); };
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

Result save_settings_window_geometry(SurfaceManager& manager) {
  SurfaceFramework& fw = manager.framework();
  auto scale = fw.scale_factor(settings_label);
  if (!scale) return fail("failed to read the settings window scale factor", scale.error());
  auto size = fw.inner_size(settings_label);
  if (!size) return fail("failed to read the settings window size", size.error());
  auto position = fw.outer_position(settings_label);
  if (!position) return fail("failed to read the settings window position", position.error());
  const double s = *scale > 0 ? *scale : 1.0;
  config::SettingsWindowConfig saved;
  saved.width = platform::saturate_u32(std::max<std::int64_t>(min_settings_width, to_logical(size->width, s)));
  saved.height = platform::saturate_u32(std::max<std::int64_t>(min_settings_height, to_logical(size->height, s)));
  saved.x = platform::saturate_i32(to_logical(position->x, s));
  saved.y = platform::saturate_i32(to_logical(position->y, s));
  const auto& config = manager.hooks().config;
  if (!config) return {};
  auto written = config->update([&](const config::PlivorConfig& current) -> std::expected<std::pair<config::PlivorConfig, bool>, Error> {
    config::PlivorConfig next = current;
    next.settings_window = saved;
    return std::pair{std::move(next), true};
  });
  if (!written) {
    const auto& error = written.error();
    const std::string cause = error.index() == 0 ? std::get<0>(error).full_text() : std::get<1>(error).message();
    return fail("failed to write the settings window geometry", Error(cause));
  }
  return {};
}

void save_settings_geometry_on_exit(SurfaceManager& manager) {
  SurfaceFramework& fw = manager.framework();
  if (!fw.has_window(settings_label)) return;
  auto visible = fw.visible(settings_label);
  // A hidden window had its geometry saved when it was closed.
  if (!visible || !*visible) return;
  if (Result saved = save_settings_window_geometry(manager); !saved)
    logging::warn(settings_target, "settings window geometry was not saved on exit; it opens centered next time",
                  {{"error", saved.error().full_text()}});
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
