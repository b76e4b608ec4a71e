/*
 * Applies the bar's screen-edge reservation after geometry reports and slides an autohiding bar
 * past its edge or back. Two counters in the shared SurfaceState drop outdated work: a delayed
 * reservation goes ahead only if reservation_generation still has its value, and an animation goes
 * on only while autohide_generation is its own. A reveal request stores the wanted state first,
 * then moves the bar at once or hands an animation to the spawn hook. State is touched inside
 * with_state; window moves and pauses stay outside it.
 */
#include "app/surfaces/bar.hpp"

#include <cmath>
#include <future>

#include "app/commands/arguments.hpp"
#include "app/platform/geometry.hpp"
#include "app/surfaces/geometry.hpp"
#include "app/surfaces/overlay.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/settings.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

// Increment and read share one with_state call, so two reports arriving together get different
// values.
std::expected<std::uint64_t, Error> next_reservation_sequence(SurfaceManager& manager) {
  return manager.with_state([](SurfaceState& s) { return ++s.reservation_generation; });
}

// Failing to schedule the update or to move the settings window ends the work with that error,
// before the flyout and notifications are placed. Failures to announce the work area or to move
// the flyout are logged and the rest goes on. The manager is held by reference, so the caller must
// keep it alive until this finishes.
boost::asio::awaitable<Result> apply_bar_reservation(SurfaceManager& manager, std::string label,
                                                     std::optional<platform::AppBarDock> dock, Point position) {
  if (auto scheduled = manager.framework().schedule_appbar_update(label, dock, position); !scheduled)
    co_return scheduled;
  // The strip reserved now is what the other windows' work area leaves out.
  if (Result told = announce_work_area(manager); !told)
    logging::error(bar_target, "failed to give the windows the work area the bar leaves; popups may take more height than it has",
                   {{"error", told.error().full_text()}});
  // A settings window the bar now covers (the bar changed edge) goes back into the work area.
  std::function<Result()> keep = [&manager] { return keep_settings_off_bar(manager); };
  auto keeping = on_main(manager.framework(), std::move(keep));
  if (Result kept = co_await std::move(keeping); !kept) co_return kept;
  // The window was placed with this report: a flyout it opened follows its tile on screen.
  auto following = follow_bar_with_flyout(manager);
  if (Result followed = co_await std::move(following); !followed)
    logging::error(bar_target, "failed to place the open flyout beside its tile again", {{"error", followed.error().full_text()}});
  // Read after the waits above, so the notifications follow the configuration in force now.
  const config::PlivorConfig config = manager.current_config();
  auto presenting = present_notifications(manager, config);
  co_return co_await std::move(presenting);
}

// Three reports 50 ms apart might take 7, 8 and 9. The first two wake to find 9 and leave; the
// third finds its own value and applies its dock. The shared pointer keeps the manager alive
// through the pause.
boost::asio::awaitable<void> apply_settled_bar_reservation(std::shared_ptr<SurfaceManager> manager, std::string label,
                                                           std::optional<platform::AppBarDock> dock, Point position,
                                                           std::uint64_t sequence) {
  auto pausing = manager->clock().sleep_for(settle_delay);
  co_await std::move(pausing);
  auto current = manager->with_state([](SurfaceState& s) { return s.reservation_generation; });
  if (!current) {
    logging::error(bar_target, "surface state unavailable; the settled bar reservation was not applied",
                   {{"error", current.error().full_text()}});
    co_return;
  }
  if (*current != sequence) co_return;  // a later report has its own
  auto applying = apply_bar_reservation(*manager, std::move(label), dock, position);
  if (Result applied = co_await std::move(applying); !applied)
    logging::error(bar_target,
                   "failed to apply the settled bar reservation; resize the bar or switch the layout behavior to retry",
                   {{"error", applied.error().full_text()}});
}

// A top bar at y 0, 40 high, on a monitor starting at 0 with 4 pixels left visible gives 0 + 40 -
// 0 - 4 = 36. At the bottom of a 1080 high monitor, a frame at y 1040 gives 1080 - 1040 - 4 = 36
// as well. The sums are 64-bit so that they can go below zero without wrapping before they are
// saturated.
std::uint32_t hidden_offset(bool top, const Rect& frame, const platform::MonitorInfo& monitor, std::uint32_t visible) {
  const std::int64_t raw = top ? std::int64_t{frame.y} + frame.h - monitor.y - visible
                               : std::int64_t{monitor.y} + monitor.height - frame.y - visible;
  return platform::saturate_u32(raw);
}

std::uint32_t autohide_frame_offset(std::uint32_t start, std::uint32_t target, std::uint64_t elapsed,
                                    std::uint32_t duration) {
  // Also catches a duration of 0, so the division below never has a zero divisor.
  if (elapsed >= duration) return target;
  const double t = static_cast<double>(elapsed) / duration;
  const double eased = 1.0 - std::pow(1.0 - t, 3);
  // From 0 to 36 over 200 ms, the frame at 100 ms has t 0.5 and eased 0.875, so 31.5 rounds to 32.
  // The target becomes a double before the subtraction because an unsigned difference would wrap
  // when the bar comes back, as from 36 to 0.
  const double value = std::round(start + (static_cast<double>(target) - start) * eased);
  return platform::saturate_u32(static_cast<std::int64_t>(value));
}

// Each frame is computed from the time elapsed, not from a frame count, so slow moves make the
// animation skip ahead rather than last longer.
boost::asio::awaitable<void> run_autohide_animation(std::shared_ptr<SurfaceManager> manager, AutohideAnimation a) {
  const auto started = manager->clock().now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(manager->clock().now() - started).count();
    // Capped at the duration, so a late frame lands exactly on the target and meets the equality
    // test that ends the loop.
    const std::uint64_t e = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed)), a.duration);
    const std::uint32_t value = autohide_frame_offset(a.start, a.target, e, a.duration);
    // The generation check and the store share one with_state call; split, an outdated animation
    // could overwrite the offset of a newer request.
    auto current = manager->with_state([&](SurfaceState& s) {
      if (s.autohide_generation != a.generation) return false;
      s.autohide_offset = value;
      return true;
    });
    if (!current) {
      logging::error(bar_target, "surface lifecycle lock poisoned; native autohide animation stopped");
      co_return;
    }
    if (!*current) co_return;  // a newer request or geometry took over
    SurfaceFramework& fw = manager->framework();
    // The references stay valid because this coroutine, which owns its copy of the animation,
    // awaits the move before going on.
    std::function<Result()> move = [&fw, &a, value] { return fw.move_bar(a.label, a.x, a.y, !a.top, value); };
    auto moving = on_main(fw, std::move(move));
    if (Result moved = co_await std::move(moving); !moved) {
      logging::error(bar_target, "failed to move the native autohide surface; toggle autohide to retry",
                     {{"error", moved.error().full_text()}});
      co_return;
    }
    if (e == a.duration) co_return;
    auto pausing = manager->clock().sleep_for(autohide_frame_pause);
    co_await std::move(pausing);
  }
}

// The checks, the scale and the monitor come before any change to the state, so a call refused
// there leaves a running animation undisturbed.
Result set_bar_revealed(const std::shared_ptr<SurfaceManager>& manager, std::string_view caller, bool revealed,
                        std::uint32_t duration_ms, std::uint32_t visible_height) {
  if (caller != label_of(SurfaceKind::bar)) return platform::fail("autohide state can only originate from the bar surface");
  const config::PlivorConfig config = manager->current_config();
  if (duration_ms > max_autohide_duration_ms) return platform::fail("autohide duration must not exceed 2000 ms");
  if (visible_height == 0 || visible_height > max_autohide_visible_height)
    return platform::fail("autohide visible height must be between 1 and 64 pixels");
  SurfaceFramework& fw = manager->framework();
  const std::string label(caller);
  auto scale = fw.scale_factor(label);
  if (!scale) return platform::fail("failed to read bar scale factor", scale.error());
  auto monitor = manager->effective_monitor();
  if (!monitor) return std::unexpected(monitor.error());
  const bool autohide = config.layout.behavior == config::LayoutBehavior::autohide;
  const bool top = config.layout.position == config::BarPosition::top;
  struct Plan {
    bool placed = false;
    AutohideAnimation animation;
  };
  auto planned = manager->with_state([&](SurfaceState& s) {
    // Under any behavior but autohide the bar counts as revealed whatever the caller asked, so a
    // hide request cannot push it off the screen.
    s.revealed = revealed || !autohide;
    s.visible_height = visible_height;
    Plan plan;
    // Advanced even when there is no frame to place yet, which stops an animation under way at its
    // next check.
    plan.animation.generation = ++s.autohide_generation;
    if (!s.bar_rect || !s.effective_work_area) return plan;
    plan.placed = true;
    const Rect& frame = *s.bar_rect;
    plan.animation.x = frame.x;
    plan.animation.y = frame.y;
    // Starts from the last stored offset, so a request that reverses a running animation continues
    // from there instead of jumping to an end.
    plan.animation.start = s.autohide_offset;
    // A set settings_group holds the target at 0 without changing the stored revealed flag.
    // Otherwise the distance is measured from bar_extent, the part the page draws inside its
    // window, so that the visible strip is bar and not empty window.
    plan.animation.target = s.revealed || s.settings_group
                                ? 0
                                : hidden_offset(top, s.bar_extent.value_or(frame), *monitor,
                                                scale_extent(visible_height, *scale));
    return plan;
  });
  if (!planned) return std::unexpected(planned.error());
  if (!planned->placed) return {};  // the next geometry report places the bar with this state
  AutohideAnimation& a = planned->animation;
  a.duration = duration_ms;
  a.top = top;
  a.label = label;
  // With the start already at the target the bar is still moved once, which puts the window where
  // the state says it is.
  if (duration_ms == 0 || a.start == a.target || !manager->hooks().spawn) {
    if (auto stored = manager->with_state([&](SurfaceState& s) { s.autohide_offset = a.target; }); !stored) return stored;
    std::function<Result()> move = [&fw, &a] { return fw.move_bar(a.label, a.x, a.y, !a.top, a.target); };
    // Waiting on the main thread for a task posted to that same thread would never end, so there
    // the move runs directly.
    if (fw.on_main_thread()) return move();
    // Off the main thread the move waits there; the page's own calls arrive on it.
    auto done = std::make_shared<std::promise<Result>>();
    auto answer = done->get_future();
    if (!fw.post_to_main([done, move] { done->set_value(move()); }))
      return platform::fail("failed to move bar surface", Error("the main loop is not running"));
    // This wait also keeps alive the locals that the posted move refers to.
    return answer.get();
  }
  // Success from here on means only that the animation was handed over; its frames report failures
  // to the log.
  manager->hooks().spawn(run_autohide_animation(manager, std::move(a)));
  return {};
}

void bind_autohide_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_sync("set_bar_revealed", [](const commands::CallContext& call) -> commands::CommandResult {
    const commands::Args args{call.command, call.args, call.bytes_payload};
    auto revealed = commands::decode_arg<bool>(args, "revealed");
    if (!revealed) return std::unexpected(revealed.error());
    auto duration = commands::decode_arg<std::uint32_t>(args, "durationMs");
    if (!duration) return std::unexpected(duration.error());
    auto height = commands::decode_arg<std::uint32_t>(args, "visibleHeight");
    if (!height) return std::unexpected(height.error());
    auto manager = commands::state_arg<SurfaceManager>(call, "manager");
    if (!manager) return std::unexpected(manager.error());
    // The caller is the window the call came from, not an argument of the page, and the bar-only
    // check relies on that.
    return command_answer(set_bar_revealed(*manager, call.window, *revealed, *duration, *height));
  });
}

}  // namespace plivor::app::surfaces
