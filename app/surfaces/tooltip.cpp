#include "app/surfaces/tooltip.hpp"

#include <algorithm>

#include "app/commands/arguments.hpp"
#include "app/surfaces/geometry.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/text/unicode.hpp"

namespace plivor::app::surfaces {

using platform::fail;

std::optional<std::string> tooltip_text(std::string_view text) {
  constexpr std::size_t max_scalars = 2048;
  const std::string_view trimmed = text::trim_white_space(text);
  // Valid UTF-8 from the JSON reader: every byte but a continuation byte starts a scalar.
  const auto scalars = static_cast<std::size_t>(
      std::count_if(trimmed.begin(), trimmed.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (scalars < 1 || scalars > max_scalars) return std::nullopt;
  return std::string(trimmed);
}

boost::asio::awaitable<Result> open_tooltip(SurfaceManager& manager, std::string caller, std::string text, Rect trigger) {
  const auto kind = kind_from_label(caller);
  if (kind != SurfaceKind::bar && kind != SurfaceKind::overlay)
    co_return fail("tooltips can only originate from the bar or overlay");
  auto trimmed = tooltip_text(text);
  if (!trimmed) co_return fail("tooltip text must contain between 1 and 2048 characters");
  if (!visible_bounded_trigger(trigger)) co_return fail("flyout trigger must have a visible bounded size");
  auto mapped = map_trigger_to_screen(manager, caller, trigger);
  if (!mapped) co_return std::unexpected(mapped.error());
  struct Stored {
    std::uint64_t generation = 0;
    bool fresh = false;
  };
  auto stored = manager.with_state([&](SurfaceState& s) -> std::optional<Stored> {
    if (s.flyout || s.menu) return std::nullopt;
    Stored out;
    if (s.tooltip && s.tooltip->trigger == *mapped) {
      out.generation = s.tooltip->generation;  // the same trigger keeps its place
    } else {
      out.generation = ++s.overlay_generation;
      out.fresh = true;
      s.tooltip_placement.reset();
    }
    s.tooltip = SurfaceState::Tooltip{*trimmed, out.generation, *mapped};
    return out;
  });
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return Result{};
  auto ready = manager.is_surface_ready(SurfaceKind::overlay);
  if (!ready) co_return std::unexpected(ready.error());
  auto ensuring = manager.ensure_surface_async(SurfaceKind::overlay);
  if (auto ensured = co_await std::move(ensuring); !ensured) co_return std::unexpected(ensured.error());
  SurfaceFramework& fw = manager.framework();
  if ((*stored)->fresh) {
    auto concealing = conceal_transient_surface(fw, "overlay");
    if (Result concealed = co_await std::move(concealing); !concealed) co_return concealed;
  }
  // Not ready yet: the overlay's readiness sends the stored tooltip.
  if (!*ready) co_return Result{};
  if (auto sent = emit_surface_tooltip(fw, (*stored)->generation, *trimmed); !sent)
    co_return fail("failed to deliver tooltip", sent.error());
  co_return Result{};
}

boost::asio::awaitable<Result> measure_tooltip(SurfaceManager& manager, TooltipMeasure measure) {
  if (auto invalid = check_measure(measure)) co_return fail(*invalid);
  auto anchor = manager.with_state([&](SurfaceState& s) -> std::optional<Rect> {
    if (!s.tooltip || s.tooltip->generation != measure.generation) return std::nullopt;
    return s.tooltip->trigger;
  });
  if (!anchor) co_return std::unexpected(anchor.error());
  if (!*anchor) co_return Result{};
  // Read only now: the configuration is a whole copy, and the checks above do not need it.
  const bool bottom = manager.current_config().layout.position == config::BarPosition::bottom;
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  // The area the bar itself is placed in (as if it reserved nothing): a bar tile's tooltip sits
  // just beside the bar, not beyond the bar's own strip.
  auto area = manager.with_state([](SurfaceState& s) { return s.effective_work_area; });
  if (!area) co_return std::unexpected(area.error());
  const auto layout = tooltip_layout(area->value_or(monitor->work_area), monitor->scale_factor, **anchor, measure, bottom);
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

boost::asio::awaitable<commands::CommandResult> open_tooltip_command(commands::CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto text = commands::decode_arg<std::string>(args, "text");
  if (!text) co_return std::unexpected(text.error());
  auto trigger = commands::decode_arg<Rect>(args, "trigger");
  if (!trigger) co_return std::unexpected(trigger.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = open_tooltip(**manager, call.window, std::move(*text), *trigger);
  co_return command_answer(co_await std::move(running));
}

}  // namespace

void bind_tooltip_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_async("open_tooltip", open_tooltip_command);
  dispatcher.bind_async("measure_tooltip", [](commands::CallContext call) {
    return one_argument_command<TooltipMeasure, measure_tooltip>(std::move(call), "measure");
  });
  dispatcher.bind_async("close_tooltip", [](commands::CallContext call) {
    return one_argument_command<std::optional<std::uint64_t>, close_tooltip>(std::move(call), "generation");
  });
}

}  // namespace plivor::app::surfaces
