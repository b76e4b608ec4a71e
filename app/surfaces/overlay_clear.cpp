#include "app/surfaces/overlay_clear.hpp"

#include "app/diagnostics/memory_probe.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"

namespace plivor::app::surfaces {

using platform::fail;

Result finalize_overlay_clear(SurfaceManager& manager, std::string_view caller) {
  if (caller != "overlay") return fail("only the overlay surface can finalize its clear");
  SurfaceFramework& fw = manager.framework();
  if (!fw.has_window("overlay")) return {};
  auto empty = manager.with_state([](SurfaceState& s) {
    return std::pair{!s.flyout && !s.menu && !s.tooltip, s.overlay_generation};
  });
  if (!empty) return std::unexpected(empty.error());
  // Something opened after the page emptied its view: its own presentation shows the window.
  if (!empty->first) return {};
  if (auto hidden = fw.hide("overlay"); !hidden)
    return fail("failed to hide cleared overlay", Error("failed to hide cleared transient surface", hidden.error()));
  diagnostics::log_memory_probe_flyout(manager.probe_mode(), "clear-scheduled", empty->second, std::nullopt);
  return {};
}

boost::asio::awaitable<Result> clear_overlays_before_edge_move(SurfaceManager& manager, config::BarPosition edge) {
  struct Taken {
    std::optional<FlyoutRequest> flyout;
    bool menu = false;
    bool tooltip = false;
  };
  auto taken = manager.with_state([&](SurfaceState& s) {
    Taken out;
    ++s.overlay_generation;
    if (auto flyout = std::exchange(s.flyout, std::nullopt)) out.flyout = flyout->request;
    out.menu = std::exchange(s.menu, std::nullopt).has_value();
    out.tooltip = std::exchange(s.tooltip, std::nullopt).has_value();
    s.flyout_placement.reset();
    s.menu_bounds.reset();
    s.tooltip_placement.reset();
    s.bar_rect.reset();
    s.bar_extent.reset();
    s.bar_dock_rect.reset();
    s.bar_reservation.reset();
    s.pending_bar_edge = edge;
    ++s.bar_edge_epoch;
    ++s.autohide_generation;
    return out;
  });
  if (!taken) co_return std::unexpected(taken.error());
  if (!taken->flyout && !taken->menu && !taken->tooltip) co_return Result{};
  auto presenting = present_overlay(manager);
  if (Result presented = co_await std::move(presenting); !presented) co_return presented;
  SurfaceFramework& fw = manager.framework();
  if (fw.has_window("overlay")) {
    if (taken->flyout) {
      if (auto sent = emit_flyout_closed(fw, *taken->flyout, "overlay"); !sent)
        co_return fail("failed to clear flyout before moving bar edge", sent.error());
    }
    if (taken->menu) {
      if (auto sent = emit_null_event(fw, "menu-closed", "overlay"); !sent)
        co_return fail("failed to clear context menu before moving bar edge", sent.error());
    }
    if (taken->tooltip) {
      if (auto sent = emit_null_event(fw, "tooltip-closed", "overlay"); !sent)
        co_return fail("failed to clear tooltip before moving bar edge", sent.error());
    }
  }
  if (taken->flyout && fw.has_window("bar")) {
    if (auto sent = emit_flyout_closed(fw, *taken->flyout, "bar"); !sent)
      co_return fail("failed to report flyout closed before moving bar edge", sent.error());
  }
  co_return Result{};
}

void bind_overlay_clear_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_sync("finalize_overlay_clear", [](const commands::CallContext& call) -> commands::CommandResult {
    auto manager = commands::state_arg<SurfaceManager>(call, "manager");
    if (!manager) return std::unexpected(manager.error());
    return command_answer(finalize_overlay_clear(**manager, call.window));
  });
}

}  // namespace plivor::app::surfaces
