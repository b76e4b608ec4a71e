#include "app/surfaces/presentation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/diagnostics/memory_probe.hpp"
#include "app/surfaces/geometry.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

namespace {

constexpr std::string_view overlay_label = "overlay";
constexpr std::string_view notifications_label = "notifications";

Align popup_align(config::PopupPosition p) {
  switch (p) {
    case config::PopupPosition::top_left:
    case config::PopupPosition::bottom_left: return Align::start;
    case config::PopupPosition::top_center:
    case config::PopupPosition::bottom_center: return Align::centre;
    default: return Align::end;
  }
}

bool popup_at_bottom(config::PopupPosition p) {
  return p == config::PopupPosition::bottom_left || p == config::PopupPosition::bottom_center ||
         p == config::PopupPosition::bottom_right;
}

// The offset of `inner` in `frame`, CSS pixels: differences in 32 bits, divided unrounded.
std::array<double, 2> offset_in(Point inner, const Rect& frame, double scale) {
  return {static_cast<double>(platform::saturate_i32(std::int64_t{inner.x} - frame.x)) / scale,
          static_cast<double>(platform::saturate_i32(std::int64_t{inner.y} - frame.y)) / scale};
}

boost::asio::awaitable<Result> place(SurfaceFramework& fw, std::string label, Rect frame) {
  std::function<Result()> work = [&fw, label, frame]() -> Result {
    if (auto sized = fw.resize(label, frame.w, frame.h); !sized) return sized;
    return fw.move(label, {frame.x, frame.y});
  };
  std::string dispatch_error = "failed to schedule `" + label + "` placement";
  std::string dropped_error = "`" + label + "` placement callback was dropped";
  auto placing = on_main(fw, std::move(work), std::move(dispatch_error), std::move(dropped_error));
  co_return co_await std::move(placing);
}

boost::asio::awaitable<Result> show_transient(SurfaceFramework& fw, std::string label) {
  std::function<Result()> work = [&fw, label]() -> Result {
    if (auto shown = fw.show(label); !shown)
      return fail("failed to show transient surface", Error("failed to show surface window", shown.error()));
    return {};
  };
  auto showing = on_main(fw, std::move(work));
  co_return co_await std::move(showing);
}

}  // namespace

std::optional<Rect> union_rect(std::initializer_list<std::optional<Rect>> rects) {
  std::optional<std::int64_t> left, top, right, bottom;
  for (const auto& r : rects) {
    if (!r) continue;
    left = std::min(left.value_or(r->x), std::int64_t{r->x});
    top = std::min(top.value_or(r->y), std::int64_t{r->y});
    right = std::max(right.value_or(std::int64_t{r->x} + r->w), std::int64_t{r->x} + r->w);
    bottom = std::max(bottom.value_or(std::int64_t{r->y} + r->h), std::int64_t{r->y} + r->h);
  }
  if (!left) return std::nullopt;
  return Rect{static_cast<std::int32_t>(*left), static_cast<std::int32_t>(*top), platform::saturate_u32(*right - *left),
              platform::saturate_u32(*bottom - *top)};
}

boost::asio::awaitable<Result> present_overlay(SurfaceManager& manager) {
  SurfaceFramework& fw = manager.framework();
  if (!fw.has_window(overlay_label)) co_return Result{};
  std::optional<SurfaceState::Flyout> flyout;
  std::optional<SurfaceState::FlyoutPlacement> flyout_placement;
  std::optional<SurfaceState::Menu> menu;
  std::optional<Rect> menu_bounds;
  std::optional<SurfaceState::Tooltip> tooltip;
  std::optional<SurfaceState::TooltipPlacement> tooltip_placement;
  if (auto copied = manager.with_state([&](SurfaceState& s) {
        flyout = s.flyout;
        flyout_placement = s.flyout_placement;
        menu = s.menu;
        menu_bounds = s.menu_bounds;
        tooltip = s.tooltip;
        tooltip_placement = s.tooltip_placement;
      });
      !copied)
    co_return copied;
  const auto frame = union_rect({flyout_placement ? std::optional(flyout_placement->rect) : std::nullopt, menu_bounds,
                                 tooltip_placement ? std::optional(tooltip_placement->rect) : std::nullopt});
  if (!frame) {
    if (auto cleared = manager.with_state([](SurfaceState& s) { s.overlay_bounds.reset(); }); !cleared) co_return cleared;
    auto concealing = conceal_transient_surface(fw, std::string(overlay_label));
    co_return co_await std::move(concealing);
  }
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  const double scale = monitor->scale_factor;
  if (logging::enabled(logging::Level::debug, surfaces_target)) {
    auto generation = manager.current_overlay_generation();
    if (!generation) co_return std::unexpected(generation.error());
    logging::debug(surfaces_target, "placing overlay surface",
                   {{"generation", *generation}, {"frame", platform::rect_text(*frame)}, {"scale", scale}});
  }
  auto placing = place(fw, std::string(overlay_label), *frame);
  if (Result placed = co_await std::move(placing); !placed) co_return placed;
  if (auto stored = manager.with_state([&](SurfaceState& s) { s.overlay_bounds = frame; }); !stored) co_return stored;

  if (flyout && flyout_placement) {
    const auto at = offset_in({flyout_placement->rect.x, flyout_placement->rect.y}, *frame, scale);
    if (auto sent = emit_overlay_placement(fw, flyout->request.generation, flyout_placement->up,
                                           flyout_placement->pointer_x / scale, at[0], at[1],
                                           std::floor(flyout_placement->room / scale));
        !sent)
      co_return fail("failed to send flyout placement", sent.error());
  }
  if (menu && menu_bounds) {
    const auto at = offset_in(menu->anchor, *frame, scale);
    if (auto sent = emit_menu_placement(fw, menu->generation, at[0], at[1]); !sent)
      co_return fail("failed to send menu placement", sent.error());
  }
  if (tooltip && tooltip_placement) {
    const auto at = offset_in({tooltip_placement->rect.x, tooltip_placement->rect.y}, *frame, scale);
    if (auto sent = emit_tooltip_placement(fw, tooltip->generation, tooltip_placement->top, at[0], at[1]); !sent)
      co_return fail("failed to send tooltip placement", sent.error());
  }
  auto showing = show_transient(fw, std::string(overlay_label));
  if (Result shown = co_await std::move(showing); !shown) co_return fail("failed to present overlay", shown.error());
  if (flyout)
    diagnostics::log_memory_probe_flyout(manager.probe_mode(), "present-scheduled", flyout->request.generation,
                                       flyout->request.tile_id);
  {
    // A tooltip alone lets clicks through to what lies below it.
    const bool passthrough = !flyout && !menu;
    std::function<Result()> work = [&fw, passthrough] { return fw.set_pointer_passthrough(overlay_label, passthrough); };
    auto routing = on_main(fw, std::move(work));
    if (Result routed = co_await std::move(routing); !routed)
      co_return fail("failed to update overlay pointer routing", routed.error());
  }
  const bool focus = menu || (flyout && flyout->request.mode == FlyoutMode::pinned);
  if (focus) {
    std::function<Result()> work = [&fw] { return fw.focus(overlay_label); };
    auto focusing = on_main(fw, std::move(work));
    if (Result focused = co_await std::move(focusing); !focused) co_return fail("failed to focus overlay", focused.error());
  }
  co_return Result{};
}

NotificationLayout notification_layout(const Rect& work_area, double scale, const NotificationMeasure& measure,
                                       config::PopupPosition popups, config::BarPosition edge,
                                       const std::optional<Rect>& dock) {
  const std::uint32_t inset = scale_extent(measure.edge_inset, scale);
  const std::uint32_t gap = scale_extent(measure.gap, scale);
  NotificationLayout out;
  if (measure.popup) {
    const bool bottom = popup_at_bottom(popups);
    const bool avoid_bar = bottom == (edge == config::BarPosition::bottom);
    out.popup = place_rect_beside_anchor(work_area, scale_extent(measure.popup->width, scale),
                                         scale_extent(measure.popup->height, scale), popup_align(popups), bottom, inset,
                                         avoid_bar ? dock : std::nullopt, gap);
  }
  if (measure.notice)
    out.notice = place_rect_beside_anchor(work_area, scale_extent(measure.notice->width, scale),
                                          scale_extent(measure.notice->height, scale), Align::centre,
                                          edge == config::BarPosition::bottom, inset, dock, gap);
  out.window = union_rect({out.popup, out.notice});
  return out;
}

boost::asio::awaitable<Result> present_notifications(SurfaceManager& manager, const config::PlivorConfig& config) {
  SurfaceFramework& fw = manager.framework();
  if (!fw.has_window(notifications_label)) co_return Result{};
  std::optional<NotificationMeasure> measure;
  std::optional<Rect> dock;
  if (auto copied = manager.with_state([&](SurfaceState& s) {
        measure = s.notification_measure;
        dock = s.bar_dock_rect;
      });
      !copied)
    co_return copied;
  if (!measure) co_return Result{};
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  const double scale = monitor->scale_factor;
  const NotificationLayout layout =
      notification_layout(monitor->work_area, scale, *measure, config.popups.position, config.layout.position, dock);
  const std::string label(notifications_label);
  if (!layout.window) {
    std::function<Result()> work = [&fw, label] { return fw.hide(label); };
    auto hiding = on_main(fw, std::move(work));
    if (Result hidden = co_await std::move(hiding); !hidden)
      co_return fail("failed to hide empty notifications surface", hidden.error());
    co_return Result{};
  }
  auto concealing = conceal_transient_surface(fw, label);
  if (Result concealed = co_await std::move(concealing); !concealed) co_return concealed;
  auto placing = place(fw, label, *layout.window);
  if (Result placed = co_await std::move(placing); !placed) co_return placed;
  auto corner = [&](const std::optional<Rect>& r) -> std::optional<std::array<double, 2>> {
    if (!r) return std::nullopt;
    return offset_in({r->x, r->y}, *layout.window, scale);
  };
  if (auto sent = emit_named_surface_event(fw, "notification-placement",
                                           notification_placement_payload(corner(layout.popup), corner(layout.notice)));
      !sent)
    co_return fail("failed to send notification placement", sent.error());
  auto showing = show_transient(fw, label);
  if (Result shown = co_await std::move(showing); !shown) co_return fail("failed to present notifications", shown.error());
  co_return Result{};
}

}  // namespace plivor::app::surfaces
