#include "app/surfaces/overlay.hpp"

#include "app/commands/arguments.hpp"
#include "app/lifecycle/memory_probe.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

namespace {

bool same_request(const FlyoutRequest& a, const FlyoutRequest& b) {
  return a.tile_id == b.tile_id && a.generation == b.generation && a.mode == b.mode &&
         a.preserve_content == b.preserve_content;
}

}  // namespace

boost::asio::awaitable<Result> measure_flyout(SurfaceManager& manager, OverlayMeasure measure) {
  const bool up = manager.current_config().layout.position == config::BarPosition::bottom;
  if (auto invalid = check_measure(measure)) co_return fail(*invalid);
  auto open = manager.with_state([&](SurfaceState& s) -> std::optional<SurfaceState::Flyout> {
    if (!s.flyout || s.flyout->request.generation != measure.generation) return std::nullopt;
    return s.flyout;
  });
  if (!open) co_return std::unexpected(open.error());
  if (!*open) {
    logging::debug(overlay_target, "ignored stale overlay measurement", {{"generation", measure.generation}});
    co_return Result{};
  }
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  const auto layout = flyout_layout(monitor->work_area, monitor->scale_factor, (*open)->trigger, measure, up);
  enum class Outcome { superseded, unchanged, stored };
  auto stored = manager.with_state([&](SurfaceState& s) {
    if (!s.flyout || s.flyout->request.generation != measure.generation) return Outcome::superseded;
    if (s.flyout_placement == layout) return Outcome::unchanged;
    s.flyout_placement = layout;
    return Outcome::stored;
  });
  if (!stored) co_return std::unexpected(stored.error());
  if (*stored == Outcome::superseded) {
    logging::debug(overlay_target, "discarded superseded overlay layout", {{"generation", measure.generation}});
    co_return Result{};
  }
  if (*stored == Outcome::unchanged) {
    logging::debug(overlay_target, "overlay layout unchanged; skipping re-presentation",
                   {{"generation", measure.generation}});
    co_return Result{};
  }
  auto presenting = present_overlay(manager);
  co_return co_await std::move(presenting);
}

Result deliver_flyout_request(SurfaceManager& manager, const FlyoutRequest& request, bool include_content) {
  auto current = manager.with_state([&](SurfaceState& s) { return s.flyout && same_request(s.flyout->request, request); });
  if (!current) return std::unexpected(current.error());
  if (!*current) return {};
  // Plugin content of the tile arrives with the plugin UI hand-over; until then none is cached.
  nlohmann::ordered_json payload = flyout_request_payload(request);
  if (include_content) payload["content"] = {{"hover", nullptr}, {"flyout", nullptr}};
  if (auto sent = emit_named_surface_event(manager.framework(), "surface-flyout", payload, "overlay"); !sent)
    return fail("failed to deliver the flyout request", Error("failed to emit flyout UI", sent.error()));
  if (!include_content) {
    if (auto sent = emit_flyout_pinned(manager.framework(), request, "bar"); !sent)
      return fail("failed to report pinned flyout to bar", sent.error());
  }
  return {};
}

boost::asio::awaitable<Result> pin_flyout(SurfaceManager& manager, std::uint64_t generation, bool replace_content) {
  bool preserve = false;
  auto pinned = manager.with_state([&](SurfaceState& s) -> std::optional<FlyoutRequest> {
    preserve = !replace_content && s.flyout_placement.has_value();
    if (!s.flyout || s.flyout->request.generation != generation || s.flyout->request.mode == FlyoutMode::pinned)
      return std::nullopt;
    s.flyout->request.mode = FlyoutMode::pinned;
    s.flyout->request.preserve_content = preserve;
    if (!preserve) s.flyout_placement.reset();
    return s.flyout->request;
  });
  if (!pinned) co_return std::unexpected(pinned.error());
  if (!*pinned) co_return Result{};
  SurfaceFramework& fw = manager.framework();
  if (!fw.has_window("overlay")) co_return Result{};
  if (preserve) {
    std::function<Result()> work = [&fw] { return fw.focus("overlay"); };
    auto focusing = on_main(fw, std::move(work));
    if (Result focused = co_await std::move(focusing); !focused)
      co_return fail("failed to focus pinned flyout", focused.error());
  } else {
    auto concealing = conceal_transient_surface(fw, "overlay");
    if (Result concealed = co_await std::move(concealing); !concealed) co_return concealed;
  }
  logging::debug(overlay_target, "pinning flyout", {{"generation", generation}, {"preserve_content", preserve}});
  co_return deliver_flyout_request(manager, **pinned, false);
}

boost::asio::awaitable<Result> close_flyout(SurfaceManager& manager, std::optional<std::uint64_t> generation) {
  auto taken = manager.with_state([&](SurfaceState& s) -> std::optional<std::optional<SurfaceState::Flyout>> {
    if (generation && (!s.flyout || s.flyout->request.generation != *generation)) return std::nullopt;
    ++s.overlay_generation;
    s.flyout_placement.reset();
    return std::exchange(s.flyout, std::nullopt);
  });
  if (!taken) co_return std::unexpected(taken.error());
  if (!*taken || !**taken) co_return Result{};
  const FlyoutRequest closed = (**taken)->request;
  lifecycle::log_memory_probe_flyout(manager.probe_mode, "close", closed.generation, closed.tile_id);
  auto presenting = present_overlay(manager);
  if (Result presented = co_await std::move(presenting); !presented) co_return presented;
  SurfaceFramework& fw = manager.framework();
  if (fw.has_window("bar")) {
    if (auto sent = emit_flyout_closed(fw, closed, "bar"); !sent)
      co_return fail("failed to report closed flyout to bar", sent.error());
  }
  if (fw.has_window("overlay")) {
    if (auto sent = emit_flyout_closed(fw, closed, "overlay"); !sent)
      co_return fail("failed to clear closed flyout content", sent.error());
  }
  co_return Result{};
}

namespace {

boost::asio::awaitable<commands::CommandResult> pin_flyout_command(commands::CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto generation = commands::decode_arg<std::uint64_t>(args, "generation");
  if (!generation) co_return std::unexpected(generation.error());
  auto replace = commands::decode_arg<bool>(args, "replaceContent");
  if (!replace) co_return std::unexpected(replace.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = pin_flyout(**manager, *generation, *replace);
  co_return command_answer(co_await std::move(running));
}

}  // namespace

void bind_flyout_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_async("measure_flyout", [](commands::CallContext call) {
    return one_argument_command<OverlayMeasure, measure_flyout>(std::move(call), "measure");
  });
  dispatcher.bind_async("pin_flyout", pin_flyout_command);
  dispatcher.bind_async("close_flyout", [](commands::CallContext call) {
    return one_argument_command<std::optional<std::uint64_t>, close_flyout>(std::move(call), "generation");
  });
}

}  // namespace plivor::app::surfaces
