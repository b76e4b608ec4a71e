#include "app/surfaces/tooltip.hpp"

#include "app/commands/arguments.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"

namespace plivor::app::surfaces {

using platform::fail;

boost::asio::awaitable<Result> measure_tooltip(SurfaceManager& manager, TooltipMeasure measure) {
  const bool bottom = manager.current_config().layout.position == config::BarPosition::bottom;
  if (auto invalid = check_measure(measure)) co_return fail(*invalid);
  auto anchor = manager.with_state([&](SurfaceState& s) -> std::optional<Rect> {
    if (!s.tooltip || s.tooltip->generation != measure.generation) return std::nullopt;
    return s.tooltip->trigger;
  });
  if (!anchor) co_return std::unexpected(anchor.error());
  if (!*anchor) co_return Result{};
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  const auto layout = tooltip_layout(monitor->work_area, monitor->scale_factor, **anchor, measure, bottom);
  auto stored = manager.with_state([&](SurfaceState& s) {
    if (!s.tooltip || s.tooltip->generation != measure.generation) return false;
    s.tooltip_placement = layout;
    return true;
  });
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return Result{};
  auto presenting = present_overlay(manager);
  co_return co_await std::move(presenting);
}

boost::asio::awaitable<Result> close_tooltip(SurfaceManager& manager, std::optional<std::uint64_t> generation) {
  auto removed = manager.with_state([&](SurfaceState& s) {
    if (!s.tooltip || (generation && s.tooltip->generation != *generation)) return false;
    s.tooltip.reset();
    s.tooltip_placement.reset();
    return true;
  });
  if (!removed) co_return std::unexpected(removed.error());
  if (!*removed) co_return Result{};
  auto presenting = present_overlay(manager);
  if (Result presented = co_await std::move(presenting); !presented) co_return presented;
  if (!manager.framework().has_window("overlay")) co_return Result{};
  if (auto sent = emit_null_event(manager.framework(), "tooltip-closed", "overlay"); !sent)
    co_return fail("failed to clear tooltip", sent.error());
  co_return Result{};
}

void bind_tooltip_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_async("measure_tooltip", [](commands::CallContext call) {
    return one_argument_command<TooltipMeasure, measure_tooltip>(std::move(call), "measure");
  });
  dispatcher.bind_async("close_tooltip", [](commands::CallContext call) {
    return one_argument_command<std::optional<std::uint64_t>, close_tooltip>(std::move(call), "generation");
  });
}

}  // namespace plivor::app::surfaces
