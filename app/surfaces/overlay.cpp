/*
 * Runs the life of the single flyout drawn in the overlay window: open, measure, move with its
 * tile, pin and close. Opening stores the flyout under a new generation and sends its request; the
 * page's measure, carrying that generation, leads through lay_out_flyout to present_overlay. Work
 * is split into short locked sections with awaits between them, so later steps look the generation
 * up again and drop what has been overtaken. Such dropped work is answered as success, not as an
 * error.
 */
#include "app/surfaces/overlay.hpp"

#include "app/commands/arguments.hpp"
#include "app/diagnostics/memory_probe.hpp"
#include "app/surfaces/geometry.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

namespace {

// The generation alone would not do: pin_flyout keeps it and changes mode and preserve_content. A
// peek request of generation 8 that comes to be delivered after the pin therefore no longer
// matches, and is dropped.
bool same_request(const FlyoutRequest& a, const FlyoutRequest& b) {
  return a.tile_id == b.tile_id && a.generation == b.generation && a.mode == b.mode &&
         a.preserve_content == b.preserve_content;
}

// Counted in bytes, prefix included: 512 passes and 513 is refused.
constexpr std::size_t max_tile_key = 512;
constexpr std::string_view tile_key_prefix = "plugin:";

}  // namespace

boost::asio::awaitable<Result> open_flyout(SurfaceManager& manager, std::string caller, std::string tile_id,
                                           FlyoutMode mode, Rect trigger) {
  const auto kind = kind_from_label(caller);
  if (kind != SurfaceKind::bar && kind != SurfaceKind::overlay)
    co_return fail("flyouts can only originate from the bar or overlay");
  if (tile_id.size() < tile_key_prefix.size() || tile_id.size() > max_tile_key || !tile_id.starts_with(tile_key_prefix))
    co_return fail("flyout tile id must be a namespaced plugin tile");
  if (!visible_bounded_trigger(trigger)) co_return fail("flyout trigger must have a visible bounded size");
  SurfaceFramework& fw = manager.framework();

  // Asking for a pin over a peek of the same tile promotes it instead of opening again, but only
  // once the peek has a placement. In the other cases the empty answer leads on to a fresh flyout
  // with its own generation.
  auto promotion = manager.with_state([&](SurfaceState& s) -> std::optional<std::uint64_t> {
    if (mode != FlyoutMode::pinned || !s.flyout || s.flyout->request.mode != FlyoutMode::peek ||
        s.flyout->request.tile_id != tile_id || !s.flyout_placement)
      return std::nullopt;
    return s.flyout->request.generation;
  });
  if (!promotion) co_return std::unexpected(promotion.error());
  if (*promotion) {
    // Only the overlay knows whether the pinned content differs from the peek's; it answers
    // with the pin command.
    if (!fw.has_window("overlay")) co_return Result{};
    if (auto sent = emit_flyout_pin_requested(fw, **promotion); !sent)
      co_return fail("failed to request flyout promotion", sent.error());
    co_return Result{};
  }

  auto mapped = map_trigger_to_screen(manager, caller, trigger);
  if (!mapped) co_return std::unexpected(mapped.error());
  // The flyout, its placement and any tooltip are replaced under one lock. With the counter at 7
  // the new flyout gets 8 and has no measure, so a late measure carrying 7 is ignored and layout
  // waits for one carrying 8.
  auto staged = manager.with_state([&](SurfaceState& s) {
    const std::uint64_t generation = ++s.overlay_generation;
    s.flyout = SurfaceState::Flyout{
        {tile_id, generation, mode, false}, *mapped, kind == SurfaceKind::bar ? std::optional(trigger) : std::nullopt, {}};
    s.flyout_placement.reset();
    // Remembered because the event that clears the tooltip is sent later, outside the lock.
    const bool had_tooltip = s.tooltip.has_value();
    s.tooltip.reset();
    s.tooltip_placement.reset();
    return std::pair{generation, had_tooltip};
  });
  if (!staged) co_return std::unexpected(staged.error());
  const auto [generation, took_tooltip] = *staged;
  const FlyoutRequest request{tile_id, generation, mode, false};

  // Read before the surface is ensured. If the overlay becomes ready during that wait, its
  // readiness sends the flyout; a reading taken afterwards would make this call send it as well.
  auto ready = manager.is_surface_ready(SurfaceKind::overlay);
  if (!ready) co_return std::unexpected(ready.error());
  auto ensuring = manager.ensure_surface_async(SurfaceKind::overlay);
  if (auto ensured = co_await std::move(ensuring); !ensured) co_return std::unexpected(ensured.error());
  diagnostics::log_memory_probe_flyout(manager.probe_mode(), "open", generation, tile_id);
  logging::debug(overlay_target, "opening flyout",
                 {{"generation", generation}, {"tile", tile_id}, {"mode", mode == FlyoutMode::peek ? "peek" : "pinned"}});
  // Concealed before the request goes out, so that earlier content is not on screen while the new
  // one is prepared; the layout after the next measure presents the overlay again.
  auto concealing = conceal_transient_surface(fw, "overlay");
  if (Result concealed = co_await std::move(concealing); !concealed) co_return concealed;
  diagnostics::log_memory_probe_flyout(manager.probe_mode(), "staged", generation, tile_id);
  logging::debug(overlay_target, "flyout staged", {{"generation", generation}});
  if (took_tooltip) {
    if (auto sent = emit_null_event(fw, "tooltip-closed", "overlay"); !sent)
      co_return fail("failed to clear tooltip before opening flyout", sent.error());
  }
  // Not ready yet: the overlay's readiness sends the open flyout.
  if (*ready) co_return deliver_flyout_request(manager, request, true);
  co_return Result{};
}

namespace {

// Lays the open flyout of `generation` out beside its trigger at its last measure, and places
// the overlay again when that moved or resized it.
boost::asio::awaitable<Result> lay_out_flyout(SurfaceManager& manager, std::uint64_t generation) {
  // Where the bar is drawn, not its reserved dock: the solo bar's other zone slid out lies outside the dock.
  std::optional<Rect> bar;
  // The flyout and the bar extent are copied in one section, so they belong together. No measure
  // yet means nothing to lay out: the first measure comes back here and uses whatever trigger is
  // then stored.
  auto open = manager.with_state([&](SurfaceState& s) -> std::optional<SurfaceState::Flyout> {
    if (!s.flyout || s.flyout->request.generation != generation || !s.flyout->measure) return std::nullopt;
    bar = s.bar_extent;
    return s.flyout;
  });
  if (!open) co_return std::unexpected(open.error());
  if (!*open) co_return Result{};
  // Read only now: the configuration is a whole copy, and the checks above do not need it.
  const bool up = manager.current_config().layout.position == config::BarPosition::bottom;
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  const auto layout = flyout_layout(monitor->work_area, monitor->scale_factor, (*open)->trigger, *(*open)->measure, up, bar);
  enum class Outcome { superseded, unchanged, stored };
  auto stored = manager.with_state([&](SurfaceState& s) {
    // The layout was computed without the lock, so the flyout may have been closed or replaced
    // meanwhile. A superseded layout is dropped before it can overwrite the newer flyout's
    // placement.
    if (!s.flyout || s.flyout->request.generation != generation) return Outcome::superseded;
    // Equal layouts skip the presentation. That relies on whoever conceals the overlay also
    // clearing the placement, as open_flyout and a replacing pin do: otherwise new content with
    // the same layout would stay concealed.
    if (s.flyout_placement == layout) return Outcome::unchanged;
    s.flyout_placement = layout;
    return Outcome::stored;
  });
  if (!stored) co_return std::unexpected(stored.error());
  if (*stored == Outcome::superseded) {
    logging::debug(overlay_target, "discarded superseded overlay layout", {{"generation", generation}});
    co_return Result{};
  }
  if (*stored == Outcome::unchanged) {
    logging::debug(overlay_target, "overlay layout unchanged; skipping re-presentation", {{"generation", generation}});
    co_return Result{};
  }
  auto presenting = present_overlay(manager);
  co_return co_await std::move(presenting);
}

}  // namespace

boost::asio::awaitable<Result> measure_flyout(SurfaceManager& manager, OverlayMeasure measure) {
  if (auto invalid = check_measure(measure)) co_return fail(*invalid);
  auto current = manager.with_state([&](SurfaceState& s) {
    if (!s.flyout || s.flyout->request.generation != measure.generation) return false;
    // Kept with the flyout and not just used once: a later move lays out again from this stored
    // measure without asking the page.
    s.flyout->measure = measure;
    return true;
  });
  if (!current) co_return std::unexpected(current.error());
  if (!*current) {
    logging::debug(overlay_target, "ignored stale overlay measurement", {{"generation", measure.generation}});
    co_return Result{};
  }
  auto laying = lay_out_flyout(manager, measure.generation);
  co_return co_await std::move(laying);
}

boost::asio::awaitable<Result> move_flyout(SurfaceManager& manager, std::string caller, std::string tile_id, Rect trigger) {
  if (kind_from_label(caller) != SurfaceKind::bar) co_return fail("only the bar moves a flyout with its tile");
  if (!visible_bounded_trigger(trigger)) co_return fail("flyout trigger must have a visible bounded size");
  auto mapped = map_trigger_to_screen(manager, caller, trigger);
  if (!mapped) co_return std::unexpected(mapped.error());
  // Only a flyout the bar opened for this tile follows it; a move that changes nothing is dropped.
  auto moved = manager.with_state([&](SurfaceState& s) -> std::optional<std::uint64_t> {
    // A flyout opened from the overlay has no bar trigger and stays where it is; the tile id keeps
    // a move of one tile from dragging another's flyout along.
    if (!s.flyout || !s.flyout->bar_trigger || s.flyout->request.tile_id != tile_id) return std::nullopt;
    // Stored before the comparison, so that follow_bar_with_flyout replays the bar's newest
    // trigger even when its place on the screen has not changed.
    s.flyout->bar_trigger = trigger;
    if (s.flyout->trigger == *mapped) return std::nullopt;
    s.flyout->trigger = *mapped;
    return s.flyout->request.generation;
  });
  if (!moved) co_return std::unexpected(moved.error());
  if (!*moved) co_return Result{};
  logging::debug(overlay_target, "flyout follows its tile", {{"generation", **moved}, {"trigger", platform::rect_text(*mapped)}});
  auto laying = lay_out_flyout(manager, **moved);
  co_return co_await std::move(laying);
}

// For when the bar itself shifts: the trigger as the bar reported it is unchanged, but can map to
// another place on the screen. Replaying it through move_flyout as the bar reuses the mapping, the
// checks and the test for no change.
boost::asio::awaitable<Result> follow_bar_with_flyout(SurfaceManager& manager) {
  auto open = manager.with_state([](SurfaceState& s) -> std::optional<std::pair<std::string, Rect>> {
    if (!s.flyout || !s.flyout->bar_trigger) return std::nullopt;
    return std::pair{s.flyout->request.tile_id, *s.flyout->bar_trigger};
  });
  if (!open) co_return std::unexpected(open.error());
  if (!*open) co_return Result{};
  auto moving = move_flyout(manager, std::string(label_of(SurfaceKind::bar)), std::move((*open)->first), (*open)->second);
  co_return co_await std::move(moving);
}

Result deliver_flyout_request(SurfaceManager& manager, const FlyoutRequest& request, bool include_content) {
  // The plugin UI sender checks the request under both locks and sends the tile's HTML.
  if (include_content && manager.hooks().deliver_flyout) return manager.hooks().deliver_flyout(request);
  // Under the lock from the staleness check to the last emit, so no overlay command changes
  // the open flyout in between. Every window hears the request; the bar listens for the pin.
  auto delivered = manager.with_state([&](SurfaceState& s) -> Result {
    // A request that was closed, replaced or pinned meanwhile sends nothing and counts as success.
    if (!s.flyout || !same_request(s.flyout->request, request)) return {};
    nlohmann::ordered_json payload = flyout_request_payload(request);
    // Without plugin UI nothing is cached: the content is empty.
    if (include_content) payload["content"] = {{"hover", nullptr}, {"flyout", nullptr}};
    if (auto sent = emit_named_surface_event(manager.framework(), "surface-flyout", payload); !sent)
      return fail("failed to deliver the flyout request", Error("failed to emit flyout UI", sent.error()));
    // Without content the request is a pin, as pin_flyout sends it, and the bar gets a second
    // event of its own.
    if (!include_content) {
      if (auto sent = emit_flyout_pinned(manager.framework(), request, "bar"); !sent)
        return fail("failed to report pinned flyout to bar", sent.error());
    }
    return {};
  });
  if (!delivered) return std::unexpected(delivered.error());
  return *delivered;
}

// The generation stays the same through a pin, so measures the page sends for it are still
// accepted. A second pin finds the mode already pinned and does nothing.
boost::asio::awaitable<Result> pin_flyout(SurfaceManager& manager, std::uint64_t generation, bool replace_content) {
  bool preserve = false;
  auto pinned = manager.with_state([&](SurfaceState& s) -> std::optional<FlyoutRequest> {
    // Content can be kept only if it has been laid out. A placed peek with replace_content false
    // is preserved and just focused; with true, or with no placement, the placement is cleared and
    // the overlay concealed until a new measure arrives.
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

// An empty `generation` closes whichever flyout is open; a number closes only that one, so a late
// close for 8 leaves 10 alone.
boost::asio::awaitable<Result> close_flyout(SurfaceManager& manager, std::optional<std::uint64_t> generation) {
  // The nested optionals tell two cases apart: the outer is empty on a generation mismatch, the
  // inner when no flyout was open. Neither goes on to present or emit.
  auto taken = manager.with_state([&](SurfaceState& s) -> std::optional<std::optional<SurfaceState::Flyout>> {
    if (generation && (!s.flyout || s.flyout->request.generation != *generation)) return std::nullopt;
    // Closing uses up a number too: closing 8 moves the counter on to 9, and an opening right
    // after it gets 10.
    ++s.overlay_generation;
    s.flyout_placement.reset();
    return std::exchange(s.flyout, std::nullopt);
  });
  if (!taken) co_return std::unexpected(taken.error());
  if (!*taken || !**taken) co_return Result{};
  const FlyoutRequest closed = (**taken)->request;
  diagnostics::log_memory_probe_flyout(manager.probe_mode(), "close", closed.generation, closed.tile_id);
  // The overlay is presented without the flyout first, and only then are the windows told; if
  // presenting fails, neither event is sent.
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

// Exact spelling counts: "Peek" is refused with an error naming both accepted forms.
std::expected<FlyoutMode, std::string> flyout_mode(std::string_view text, std::string_view command) {
  if (text == "peek") return FlyoutMode::peek;
  if (text == "pinned") return FlyoutMode::pinned;
  return std::unexpected(
      commands::invalid_args("mode", command, "unknown variant `" + std::string(text) + "`, expected `peek` or `pinned`"));
}

// Arguments are decoded one by one, so the first bad one is what is answered, and the manager is
// looked up only after they have all decoded. The caller is the call's window, not an argument.
boost::asio::awaitable<commands::CommandResult> open_flyout_command(commands::CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto tile = commands::decode_arg<std::string>(args, "tileId");
  if (!tile) co_return std::unexpected(tile.error());
  auto mode_text = commands::decode_arg<std::string>(args, "mode");
  if (!mode_text) co_return std::unexpected(mode_text.error());
  auto mode = flyout_mode(*mode_text, call.command);
  if (!mode) co_return std::unexpected(mode.error());
  auto trigger = commands::decode_arg<Rect>(args, "trigger");
  if (!trigger) co_return std::unexpected(trigger.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = open_flyout(**manager, call.window, std::move(*tile), *mode, *trigger);
  co_return command_answer(co_await std::move(running));
}

boost::asio::awaitable<commands::CommandResult> move_flyout_command(commands::CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto tile = commands::decode_arg<std::string>(args, "tileId");
  if (!tile) co_return std::unexpected(tile.error());
  auto trigger = commands::decode_arg<Rect>(args, "trigger");
  if (!trigger) co_return std::unexpected(trigger.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = move_flyout(**manager, call.window, std::move(*tile), *trigger);
  co_return command_answer(co_await std::move(running));
}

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
  // The commands with one argument share a template; open, move and pin take several, so they have
  // coroutines of their own above.
  dispatcher.bind_async("measure_flyout", [](commands::CallContext call) {
    return one_argument_command<OverlayMeasure, measure_flyout>(std::move(call), "measure");
  });
  dispatcher.bind_async("open_flyout", open_flyout_command);
  dispatcher.bind_async("move_flyout", move_flyout_command);
  dispatcher.bind_async("pin_flyout", pin_flyout_command);
  dispatcher.bind_async("close_flyout", [](commands::CallContext call) {
    return one_argument_command<std::optional<std::uint64_t>, close_flyout>(std::move(call), "generation");
  });
}

}  // namespace plivor::app::surfaces
