#include "app/surfaces/menu.hpp"

#include "app/commands/arguments.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

boost::asio::awaitable<Result> measure_context_menu(SurfaceManager& manager, MenuMeasure measure) {
  if (auto invalid = check_measure(measure)) co_return fail(*invalid);
  auto anchor = manager.with_state([&](SurfaceState& s) -> std::optional<Point> {
    if (!s.menu || s.menu->generation != measure.generation) return std::nullopt;
    return s.menu->anchor;
  });
  if (!anchor) co_return std::unexpected(anchor.error());
  if (!*anchor) {
    logging::debug(menu_target, "ignored stale menu measurement", {{"generation", measure.generation}});
    co_return Result{};
  }
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  const Rect bounds = menu_layout(monitor->work_area, monitor->scale_factor, **anchor, measure);
  auto stored = manager.with_state([&](SurfaceState& s) {
    if (!s.menu || s.menu->generation != measure.generation) return false;
    s.menu_bounds = bounds;
    return true;
  });
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return Result{};
  auto presenting = present_overlay(manager);
  co_return co_await std::move(presenting);
}

boost::asio::awaitable<Result> close_context_menu(SurfaceManager& manager, std::optional<std::uint64_t> generation) {
  auto closed = manager.with_state([&](SurfaceState& s) -> std::optional<bool> {
    if (generation && (!s.menu || s.menu->generation != *generation)) return std::nullopt;
    s.menu.reset();
    s.menu_bounds.reset();
    return s.flyout.has_value();
  });
  if (!closed) co_return std::unexpected(closed.error());
  if (!*closed) co_return Result{};
  const bool flyout_open = **closed;
  auto presenting = present_overlay(manager);
  if (Result presented = co_await std::move(presenting); !presented) co_return presented;
  SurfaceFramework& fw = manager.framework();
  if (fw.has_window("overlay")) {
    if (auto sent = emit_null_event(fw, "menu-closed", "overlay"); !sent)
      co_return fail("failed to clear context menu", sent.error());
  }
  if (!flyout_open && fw.has_window("bar")) {
    std::function<Result()> work = [&fw] { return fw.focus("bar"); };
    auto focusing = on_main(fw, std::move(work));
    if (Result focused = co_await std::move(focusing); !focused)
      co_return fail("failed to return focus to bar", focused.error());
  }
  co_return Result{};
}

void bind_menu_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_async("measure_context_menu", [](commands::CallContext call) {
    return one_argument_command<MenuMeasure, measure_context_menu>(std::move(call), "measure");
  });
  dispatcher.bind_async("close_context_menu", [](commands::CallContext call) {
    return one_argument_command<std::optional<std::uint64_t>, close_context_menu>(std::move(call), "generation");
  });
}

}  // namespace plivor::app::surfaces
