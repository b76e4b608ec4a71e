#include "app/surfaces/bar_geometry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/commands/arguments.hpp"
#include "app/platform/geometry.hpp"
#include "app/surfaces/bar.hpp"
#include "app/surfaces/geometry.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using config::BarPosition;
using platform::Error;
using platform::fail;
using platform::Rect;
using platform::Result;
using commands::Args;
using commands::CallContext;
using commands::CommandResult;
using commands::decode_arg;
using commands::state_arg;

namespace {

constexpr std::chrono::milliseconds move_wait{20};

std::string_view edge_name(BarPosition edge) { return edge == BarPosition::top ? "top" : "bottom"; }

struct Placed {
  Rect presented;
};

// Sizes the bar's frame into the work area at its edge and records it (with the dock and the
// auto-hide offset); the window is resized and moved only when the frame changed.
boost::asio::awaitable<std::expected<Placed, Error>> resize_and_place(SurfaceManager& manager, const std::string& label,
                                                                      BarPosition edge, const BarGeometryReport& report,
                                                                      const config::PlivorConfig& config) {
  if (!size_in_range(report.surface.width, report.surface.height))
    co_return fail("surface size must be between 1 and 16384 CSS pixels");
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  auto recorded = manager.with_state([](SurfaceState& s) { return s.effective_work_area; });
  if (!recorded) co_return std::unexpected(recorded.error());
  const Rect area = recorded->value_or(monitor->work_area);
  if (area.w == 0 || area.h == 0) co_return fail("the work area of the effective monitor is empty");
  const double scale = monitor->scale_factor;
  const bool top = edge == BarPosition::top;
  const Rect frame = clamp_rect_in_area(area, scale_extent(report.surface.width, scale),
                                                  scale_extent(report.surface.height, scale), top);
  // Relative to the window, scaled; the whole window when the page names no part.
  const auto placed_in = [&](const Rect& r) {
    return Rect{platform::saturate_i32(std::int64_t{frame.x} + scale_offset(r.x, scale)),
                platform::saturate_i32(std::int64_t{frame.y} + scale_offset(r.y, scale)), scale_extent(r.w, scale),
                scale_extent(r.h, scale)};
  };
  const Rect extent = report.extent && report.extent->w > 0 && report.extent->h > 0 ? placed_in(*report.extent) : frame;
  bool changed = false;
  std::uint32_t offset = 0;
  std::int32_t presented_y = frame.y;
  auto stored = manager.with_state([&](SurfaceState& s) {
    s.bar_reservation = SurfaceState::Reservation{edge, report.rect};
    const bool hidden = !s.revealed && config.layout.behavior == config::LayoutBehavior::autohide && !s.settings_group;
    const std::uint32_t hidden_by = hidden ? hidden_offset(top, extent, *monitor, scale_extent(s.visible_height, scale)) : 0;
    if (s.bar_rect && *s.bar_rect == frame && (!hidden || s.bar_extent == extent)) {
      offset = s.autohide_offset;
    } else {
      // A new frame, or a hidden bar drawn at another height in its window: only its edge shows.
      changed = true;
      s.bar_rect = frame;
      ++s.autohide_generation;
      offset = hidden_by;
      s.autohide_offset = offset;
    }
    s.bar_extent = extent;
    presented_y = platform::saturate_i32(top ? std::int64_t{frame.y} - offset : std::int64_t{frame.y} + offset);
    if (report.rect.w == 0 || report.rect.h == 0) {
      s.bar_dock_rect.reset();
    } else {
      Rect dock = placed_in(report.rect);
      dock.y = platform::saturate_i32(std::int64_t{presented_y} + scale_offset(report.rect.y, scale));
      s.bar_dock_rect = dock;
    }
  });
  if (!stored) co_return std::unexpected(stored.error());
  if (changed) {
    SurfaceFramework& fw = manager.framework();
    // Two reports placed at once can reach the main thread in either order, so each places the
    // newest frame recorded, not its own: the window ends as the last report says.
    std::function<Result()> work = [&manager, &fw, label]() -> Result {
      auto newest = manager.with_state([](SurfaceState& s) {
        return std::tuple{s.bar_rect, s.bar_reservation, s.autohide_offset};
      });
      if (!newest) return std::unexpected(newest.error());
      const auto& [placed, reservation, shift] = *newest;
      if (!placed || !reservation) return {};
      const bool downward = reservation->edge != BarPosition::top;
      if (auto sized = fw.resize(label, placed->w, placed->h); !sized) return fail("failed to size bar surface", sized.error());
      if (auto moved = fw.move_bar(label, placed->x, placed->y, downward, 0); !moved) return moved;
      return fw.move_bar(label, placed->x, placed->y, downward, shift);
    };
    auto placing = on_main(fw, std::move(work));
    if (Result placed = co_await std::move(placing); !placed) co_return std::unexpected(placed.error());
    // Every content change of a tile can resize the bar: a debug line.
    logging::debug(bar_target, "bar surface resized to content",
                  {{"frame", platform::rect_text(frame)}, {"scale", scale}});
  }
  co_return Placed{{frame.x, presented_y, frame.w, frame.h}};
}

boost::asio::awaitable<Result> set_concealed(SurfaceManager& manager, const std::string& label, bool reveal) {
  SurfaceFramework& fw = manager.framework();
  std::function<Result()> work = [&fw, label, reveal]() -> Result {
    if (reveal) {
      if (auto shown = fw.show(label); !shown) return fail("failed to show surface window", shown.error());
    } else if (auto concealed = fw.conceal(label); !concealed) {
      return fail("failed to conceal surface before replacement", concealed.error());
    }
    return {};
  };
  auto running = on_main(fw, std::move(work));
  co_return co_await std::move(running);
}

std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : "; ") + t;
  return out;
}

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> set_bar_geometry(std::shared_ptr<SurfaceManager> manager,
                                                                         std::string label, BarGeometryReport report) {
  // The edge the front end laid out for.
  BarPosition edge;
  if (report.position == "top") edge = BarPosition::top;
  else if (report.position == "bottom") edge = BarPosition::bottom;
  else co_return std::unexpected("unknown bar position \"" + report.position + "\"; expected \"top\" or \"bottom\"");
  // A report for an edge that is no longer configured is dropped.
  const config::PlivorConfig config = manager->current_config();
  if (config.layout.position != edge) {
    logging::debug(bar_geometry_target, "ignored stale bar geometry after edge change",
                   {{"position", edge_name(edge)}, {"current", edge_name(config.layout.position)}});
    co_return std::expected<void, std::string>{};
  }
  // A report for the edge the bar is moving to takes a relocation ticket.
  auto ticket = manager->with_state([edge](SurfaceState& s) -> std::optional<std::uint64_t> {
    if (s.pending_bar_edge != edge) return std::nullopt;
    return ++s.bar_edge_epoch;
  });
  if (!ticket) co_return std::unexpected(ticket.error().full_text());
  // The bar is concealed while it moves.
  bool concealed = false;
  if (*ticket) {
    auto concealing = set_concealed(*manager, label, false);
    if (Result done = co_await std::move(concealing); !done) {
      logging::warn(bar_geometry_target, "failed to conceal bar before moving edge", {{"error", done.error().full_text()}});
    } else {
      concealed = true;
      auto pausing = manager->clock().sleep_for(move_wait);
      co_await std::move(pausing);
    }
  }
  // What the reservation covers.
  std::optional<platform::AppBarDock> dock;
  if (config.layout.behavior == config::LayoutBehavior::reserve) dock = platform::AppBarDock{edge, report.rect};
  // Place, then reserve at once on a move or settled otherwise. The sequence is taken
  // on arrival: a report whose placement waits longer must not outrank a newer one, whose dock
  // was measured in the window as it is now.
  auto sequence = next_reservation_sequence(*manager);
  std::vector<std::string> errors;
  auto placing = resize_and_place(*manager, label, edge, report, config);
  auto placed = co_await std::move(placing);
  bool reserved = false;
  if (!placed) {
    errors.push_back(placed.error().full_text());
  } else {
    const platform::Point position{placed->presented.x, placed->presented.y};
    if (!sequence) {
      errors.push_back(sequence.error().full_text());
    } else if (*ticket) {
      auto applying = apply_bar_reservation(*manager, label, dock, position);
      if (Result applied = co_await std::move(applying); !applied) errors.push_back(applied.error().full_text());
      else reserved = true;
    } else {
      auto settled = apply_settled_bar_reservation(manager, label, dock, position, *sequence);
      if (manager->hooks().spawn) manager->hooks().spawn(std::move(settled));
      else boost::asio::co_spawn(co_await boost::asio::this_coro::executor, std::move(settled), boost::asio::detached);
      reserved = true;
    }
  }
  // A second wait before the bar shows again at its new edge.
  if (concealed) {
    auto pausing = manager->clock().sleep_for(move_wait);
    co_await std::move(pausing);
  }
  // Only the newest ticket finishes the move.
  if (reserved && *ticket) {
    auto finished = manager->with_state([edge, t = **ticket](SurfaceState& s) {
      if (s.pending_bar_edge != edge || s.bar_edge_epoch != t) return false;
      s.pending_bar_edge.reset();
      return true;
    });
    if (!finished) {
      errors.push_back("failed to finish bar relocation: " + finished.error().full_text());
    } else if (*finished && concealed) {
      auto revealing = set_concealed(*manager, label, true);
      if (Result revealed = co_await std::move(revealing); !revealed) {
        std::string text = "failed to restore bar visibility: " + revealed.error().full_text();
        auto rearmed = manager->with_state([edge](SurfaceState& s) {
          s.pending_bar_edge = edge;
          ++s.bar_edge_epoch;
        });
        if (!rearmed) text += "; failed to restore pending relocation: " + rearmed.error().full_text();
        errors.push_back(std::move(text));
      }
    }
  }
  if (!errors.empty()) co_return std::unexpected(join(errors));
  co_return std::expected<void, std::string>{};
}

namespace {

boost::asio::awaitable<CommandResult> set_bar_geometry_command(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto position = decode_arg<std::string>(args, "position");
  if (!position) co_return std::unexpected(position.error());
  auto rect = decode_arg<Rect>(args, "rect");
  if (!rect) co_return std::unexpected(rect.error());
  auto surface = decode_arg<platform::SurfaceSize>(args, "surface");
  if (!surface) co_return std::unexpected(surface.error());
  auto extent = decode_arg<Rect>(args, "extent");
  if (!extent) co_return std::unexpected(extent.error());
  auto manager = state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = set_bar_geometry(*manager, call.window, BarGeometryReport{*position, *rect, *surface, *extent});
  auto done = co_await std::move(running);
  if (!done) co_return std::unexpected(done.error());
  co_return nlohmann::ordered_json();
}

}  // namespace

void bind_bar_geometry(commands::Dispatcher& dispatcher) {
  dispatcher.bind_async("set_bar_geometry", set_bar_geometry_command);
}

}  // namespace plivor::app::surfaces
