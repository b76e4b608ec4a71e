/*
 * Opens, places, focuses, toggles and closes the settings window, and saves its size and position.
 * Both commands end in show_settings_surface when the window has to open: it reduces the requested
 * text to a known group, makes sure of the window, stores the group in the shared surface state
 * and presents the window if its page is ready. present_settings_window reads the group back from
 * that state, so the group has to be stored first. The coroutines hand their window calls to
 * on_main, while the plain functions beside them make the calls directly. Geometry is saved in
 * logical pixels, either at once or after a quiet wait.
 */
#include "app/surfaces/settings.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/commands/arguments.hpp"
#include "app/platform/surface_window.hpp"
#include "app/surfaces/geometry.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

namespace {

constexpr std::string_view settings_label = "settings";
constexpr std::string_view settings_target = "plivor::surfaces::settings";
// Both minimums are floors for the saved size; the height also decides in settings_work_area
// whether the bar's strip can be spared.
constexpr std::uint32_t min_settings_width = 640;
constexpr std::uint32_t min_settings_height = 480;
// After the overlay is up: the bar's first tile and the start's own work come first.
constexpr auto settings_prewarm_delay = std::chrono::seconds(1);
// A drag or a resize is a stream of moves: the geometry is saved once it has ended.
constexpr auto settings_still_delay = std::chrono::milliseconds(500);

// Physical to logical, halves away from zero; a non-number is 0.
std::int64_t to_logical(double physical, double scale) {
  // At scale 1.5 a physical 1001 gives 667.33 and so 667; at scale 2, -3 gives -1.5 and so -2. The
  // clamp comes before the cast because casting a double outside the 64-bit range is undefined,
  // and 9.2e18 lies just inside it. An infinite quotient also becomes 0.
  const double v = std::round(physical / scale);
  return std::isfinite(v) ? static_cast<std::int64_t>(std::clamp(v, -9.2e18, 9.2e18)) : 0;
}

// Compared as whole texts. The size is spelled out: a longer list does not compile until 19 is
// raised, while a shorter one would leave an empty entry that matches an empty request. "bar" is
// absent because the fallback of normalize_settings_group gives it anyway.
constexpr std::array<std::string_view, 19> known_groups{
    "bar/layout",     "bar/themes",      "bar/colors",      "bar/behavior",  "bar/community",
    "bar/appearance", "system/general",  "system/updates",  "system/advanced", "system/audio",
    "system/about",   "system/legal",    "design/themes",   "plugins/store", "design",
    "system",         "plugins",         "shortcuts",       "legal"};

// Accepts "plugins/detail/clock-2"; refuses "plugins/detail/" for its missing name, and
// "plugins/detail/A/b" for the capital and the second slash.
bool plugin_detail(std::string_view group) {
  constexpr std::string_view prefix = "plugins/detail/";
  if (!group.starts_with(prefix) || group.size() == prefix.size()) return false;
  for (char c : group.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Reads the open state afresh instead of taking it from the caller, so the bar hears what holds at
// this moment, even after an opening that was rolled back.
Result report_settings_open_changed(SurfaceManager& manager) {
  auto open = manager.settings_open();
  if (!open) return std::unexpected(open.error());
  if (auto sent = emit_named_surface_event(manager.framework(), "settings-open-changed", *open, "bar"); !sent)
    return fail("failed to report Settings visibility to the bar", sent.error());
  return {};
}

}  // namespace

// Exact matches come first, then the two aliases, then the open-ended plugin pages: "tiles" gives
// "plugins", "plugins/detail/clock" stays as it is, and "Bar/Layout" falls through to "bar" since
// case counts.
std::string normalize_settings_group(std::string_view requested) {
  for (auto known : known_groups)
    if (requested == known) return std::string(known);
  // The tray's "About plivor…" asks for the information section: the About page.
  if (requested == "info") return "system/about";
  if (requested == "tiles") return "plugins";
  if (plugin_detail(requested)) return std::string(requested);
  return "bar";
}

boost::asio::awaitable<Result> focus_settings_window(SurfaceManager& manager) {
  SurfaceFramework& fw = manager.framework();
  // The steps stop at the first failure, so a window that cannot be shown is not asked to take the
  // focus. Nothing is placed and no group is sent: the page stays on what it shows. The lambda
  // holds the framework by reference, so the manager has to outlive the await.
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
  // The position is applied before the size; a failed move leaves the size untouched, whereas a
  // failed resize leaves the window already moved.
  const platform::SettingsPlacement p = platform::settings_placement(monitor, settings);
  if (auto moved = fw.move(settings_label, p.position); !moved) return fail("failed to place settings surface", moved.error());
  if (auto sized = fw.resize(settings_label, p.width, p.height); !sized)
    return fail("failed to size settings surface", sized.error());
  return {};
}

Rect settings_work_area(SurfaceManager& manager, const MonitorInfo& monitor) {
  const Rect& area = monitor.work_area;
  // The monitor's work area holds the bar's own strip (the bar is placed in it); the settings
  // window keeps out of the strip, or the bar would cover its title row.
  auto bar = manager.with_state([](SurfaceState& s) { return s.bar_extent; });
  // The whole work area is the answer when the state cannot be read, when no bar extent is
  // recorded, or when the bar has no window that could cover anything.
  if (!bar || !*bar || !manager.framework().has_window("bar")) return area;
  const bool at_top = manager.current_config().layout.position == config::BarPosition::top;
  const Rect left = area_beside_strip(area, **bar, at_top);
  // Avoiding the bar gives way to a usable height: if the strip leaves 460, less than the minimum
  // of 480, the whole work area is returned and the bar may overlap the window.
  return left.h < min_settings_height ? area : left;
}

Result present_settings_window(SurfaceManager& manager) {
  // Copied out of the state, so the rest runs without holding on to it; with no group recorded the
  // page is sent to "bar".
  auto group = manager.with_state([](SurfaceState& s) { return s.settings_group.value_or("bar"); });
  if (!group) return std::unexpected(group.error());
  const config::PlivorConfig config = manager.current_config();
  logging::debug(surfaces_target, "presenting settings", {{"surface", settings_label}, {"group", *group}});
  auto monitor = manager.effective_monitor();
  if (!monitor) return std::unexpected(monitor.error());
  SurfaceFramework& fw = manager.framework();
  auto visible = fw.visible(settings_label);
  if (!visible) return fail("failed to read settings visibility", visible.error());
  // Only a hidden window is placed. One already on screen keeps the place the user gave it and
  // merely gets the new group and the focus. The monitor record is copied so that its work area
  // alone can be replaced.
  if (!*visible) {
    MonitorInfo target = *monitor;
    target.work_area = settings_work_area(manager, *monitor);
    if (Result placed = place_settings_window(fw, target, config.settings_window); !placed) return placed;
  }
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["group"] = *group;
  // The group is sent ahead of show; the other way round the window could appear with the page
  // still on its earlier group.
  if (auto sent = emit_named_surface_event(fw, "surface-settings", payload); !sent)
    return fail("failed to send settings surface state", sent.error());
  if (auto restored = fw.unminimize(settings_label); !restored)
    return fail("failed to unminimize the settings window", restored.error());
  if (auto shown = fw.show(settings_label); !shown) return fail("failed to show the settings window", shown.error());
  if (auto focused = fw.focus(settings_label); !focused) return fail("failed to focus the settings window", focused.error());
  return {};
}

boost::asio::awaitable<Result> present_settings_surface(SurfaceManager& manager) {
  std::function<Result()> work = [&manager] { return present_settings_window(manager); };
  auto running = on_main(manager.framework(), std::move(work));
  co_return co_await std::move(running);
}

Result keep_settings_off_bar(SurfaceManager& manager) {
  SurfaceFramework& fw = manager.framework();
  // No window, a hidden one, or a state, monitor or geometry that cannot be read all count as
  // nothing to do. Only a move that was tried and failed is returned as an error.
  if (!fw.has_window(settings_label)) return {};
  auto visible = fw.visible(settings_label);
  if (!visible || !*visible) return {};
  auto monitor = manager.effective_monitor();
  auto bar = manager.with_state([](SurfaceState& s) { return s.bar_extent; });
  if (!monitor || !bar || !*bar) return {};
  auto position = fw.outer_position(settings_label);
  auto size = fw.inner_size(settings_label);
  if (!position || !size) return {};
  const Rect& b = **bar;
  // Widened to signed 64 bits, so that the sums below cannot overflow and a negative coordinate is
  // not compared as an unsigned one.
  const std::int64_t x = position->x, y = position->y, w = size->width, h = size->height;
  // Only a window the bar now covers moves; one the user put elsewhere stays where it is.
  const bool covered = x < std::int64_t{b.x} + b.w && x + w > b.x && y < std::int64_t{b.y} + b.h && y + h > b.y;
  if (!covered) return {};
  const Rect area = settings_work_area(manager, *monitor);
  const std::int64_t top = area.y, bottom = std::int64_t{area.y} + area.h;
  std::int64_t moved_y = y;
  // Only the height on screen changes. With an area from 40 to 1040, a window at y 20 goes to 40.
  // With an area from 0 to 1040, one at y 500 and 600 high ends at 1100 and goes to 440. One 1200
  // high would need -160, and max holds it at the area's top, keeping its upper edge in view.
  if (y < top) moved_y = top;
  else if (y + h > bottom) moved_y = std::max(top, bottom - h);
  // Possible although the bar covers the window: settings_work_area returns the full area when the
  // strip leaves too little height, and the window may lie within that already.
  if (moved_y == y) return {};
  logging::debug(settings_target, "settings window moved off the bar", {{"y", y}, {"to", moved_y}});
  if (auto moved = fw.move(settings_label, {position->x, platform::saturate_i32(moved_y)}); !moved)
    return fail("failed to place settings surface", moved.error());
  return {};
}

boost::asio::awaitable<Result> show_settings_surface(SurfaceManager& manager, std::string requested,
                                                     SettingsSize size) {
  const std::string group = normalize_settings_group(requested);
  // Ensured before the state is touched, so a window that cannot be built leaves the recorded
  // group as it was.
  auto ensuring = manager.ensure_surface_async(SurfaceKind::settings, size);
  if (auto window = co_await std::move(ensuring); !window) co_return std::unexpected(window.error());
  // Stores the new group and keeps the old one in a single step; the old one, possibly none, is
  // what a failed presentation puts back.
  auto previous = manager.with_state([&](SurfaceState& s) { return std::exchange(s.settings_group, group); });
  if (!previous) co_return std::unexpected(previous.error());
  Result presented;
  // A page that is not ready yet is no failure: `presented` keeps its initial success, and the
  // stored group waits for the page's readiness to present it.
  auto ready = manager.is_surface_ready(SurfaceKind::settings);
  if (!ready) {
    presented = std::unexpected(ready.error());
  } else if (*ready) {
    auto presenting = present_settings_surface(manager);
    presented = co_await std::move(presenting);
  }
  // Reopening on another group goes back to the earlier group in the same way. If the state
  // refuses the restore, that error is returned in place of the presentation's, and the bar is not
  // told.
  if (!presented) {
    // A failed first opening leaves settings closed.
    if (auto restored = manager.with_state([&](SurfaceState& s) { s.settings_group = *previous; }); !restored)
      co_return restored;
  }
  // Sent after a possible rollback so that the bar gets the final state. A presentation error
  // takes precedence over a reporting one.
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

boost::asio::awaitable<void> prewarm_settings_window(SurfaceManager& manager) {
  co_await manager.clock().sleep_for(settings_prewarm_delay);
  // Looked up after the wait, since the user may have opened settings during that second.
  if (manager.framework().has_window(std::string(settings_label))) co_return;
  const config::PlivorConfig config = manager.current_config();
  // Only the window is ensured. No group is stored and nothing is presented or reported, so the
  // prewarmed window does not make settings count as open.
  auto ensuring = manager.ensure_surface_async(SurfaceKind::settings,
                                               SettingsSize{config.settings_window.width, config.settings_window.height});
  if (auto window = co_await std::move(ensuring); !window)
    logging::warn(settings_target, "the settings window was not prepared ahead; it is built when first opened",
                  {{"error", window.error().full_text()}});
}

boost::asio::awaitable<Result> toggle_settings(SurfaceManager& manager) {
  const config::PlivorConfig config = manager.current_config();
  auto open = manager.settings_open();
  if (!open) co_return std::unexpected(open.error());
  SurfaceFramework& fw = manager.framework();
  // Both are needed: without a window there is nothing to focus or close, so the toggle goes on to
  // the opening path below, which builds one. An open window without the focus is brought to the
  // front; only one that has it is closed.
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
  // Opening from the toggle starts on "bar", whichever group was shown before.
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
  // The scale is a divisor. Zero, a negative value or a non-number fails the comparison and is
  // taken as 1.0.
  const double s = *scale > 0 ? *scale : 1.0;
  config::SettingsWindowConfig saved;
  // At scale 1.5 a width of 1500 is saved as 1000, while 900 would be 600 and is raised to 640.
  // The position below gets no such floor, as negative coordinates are ordinary on a monitor left
  // of or above the primary one.
  saved.width = platform::saturate_u32(std::max<std::int64_t>(min_settings_width, to_logical(size->width, s)));
  saved.height = platform::saturate_u32(std::max<std::int64_t>(min_settings_height, to_logical(size->height, s)));
  saved.x = platform::saturate_i32(to_logical(position->x, s));
  saved.y = platform::saturate_i32(to_logical(position->y, s));
  // Without a configuration to write to, the save ends quietly as a success.
  const auto& config = manager.hooks().config;
  if (!config) return {};
  auto written = config->update([&](const config::PlivorConfig& current) -> std::expected<std::pair<config::PlivorConfig, bool>, Error> {
    // Starts from the configuration the update passes in, so only the window's geometry is
    // replaced and the other settings keep their current values.
    config::PlivorConfig next = current;
    next.settings_window = saved;
    return std::pair{std::move(next), true};
  });
  if (!written) {
    const auto& error = written.error();
    // The error holds one of two types, and the index has to be checked first: std::get on the
    // alternative not held throws.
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

// The shared pointer is taken by value so that the manager stays alive through the wait; a
// reference could outlive it.
boost::asio::awaitable<void> save_settings_geometry_when_still(std::shared_ptr<SurfaceManager> manager, std::uint64_t moves) {
  co_await manager->clock().sleep_for(settings_still_delay);
  // Of three moves numbered 5, 6 and 7 in quick succession, the waits for 5 and 6 wake to find 7
  // and end; only the wait for 7 saves.
  auto latest = manager->with_state([](SurfaceState& s) { return s.settings_moves; });
  if (!latest || *latest != moves) co_return;  // moved again: that move's wait saves
  // Reports success whatever happened, as the save logs its own failure. The warning below
  // therefore concerns work that could not be run on the main thread.
  std::function<Result()> work = [manager] {
    save_settings_geometry_on_exit(*manager);
    return Result{};
  };
  auto saving = on_main(manager->framework(), std::move(work));
  if (Result saved = co_await std::move(saving); !saved)
    logging::warn(settings_target, "settings window geometry was not saved after a move; it is saved when the window closes",
                  {{"error", saved.error().full_text()}});
}

namespace {

// The call is taken by value because the coroutine may suspend, and the arguments are read from
// its members.
boost::asio::awaitable<commands::CommandResult> open_command(commands::CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto group = commands::decode_optional_arg<std::string>(args, "group");
  if (!group) co_return std::unexpected(group.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  // A missing group means "bar"; an unknown one is not refused but normalized further on.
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
