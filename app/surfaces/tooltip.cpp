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

namespace {

boost::asio::awaitable<commands::CommandResult> measure_command(commands::CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto measure = commands::decode_arg<TooltipMeasure>(args, "measure");
  if (!measure) co_return std::unexpected(measure.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = measure_tooltip(**manager, *measure);
  co_return command_answer(co_await std::move(running));
}

boost::asio::awaitable<commands::CommandResult> close_command(commands::CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto generation = commands::decode_optional_arg<std::uint64_t>(args, "generation");
  if (!generation) co_return std::unexpected(generation.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = close_tooltip(**manager, *generation);
  co_return command_answer(co_await std::move(running));
}

}  // namespace

void bind_tooltip_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_async("measure_tooltip", measure_command);
  dispatcher.bind_async("close_tooltip", close_command);
}

}  // namespace plivor::app::surfaces
