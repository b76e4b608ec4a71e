/*
 * Runs a context menu through open, measure and close, with the shared surface state as the link
 * between them. Opening stores the entries and anchor under a new generation, conceals the overlay
 * and sends it the entries. The measure that comes back with that generation yields the menu's
 * area, and only then is the overlay presented. State is touched only inside `with_state`, while
 * events and window work happen outside it, so a later step must recheck the generation or use
 * values it took out earlier.
 */
#include "app/surfaces/menu.hpp"

#include <limits>

#include "app/commands/arguments.hpp"
#include "app/surfaces/geometry.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/json/writer.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

namespace {

std::string point_text(Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

}  // namespace

// Everything up to the state change only validates or looks things up, so a refused call leaves
// the current menu, flyout and tooltip as they were. A failure after it is not rolled back: the
// new menu stays stored.
boost::asio::awaitable<Result> open_context_menu(SurfaceManager& manager, std::string caller, nlohmann::json items,
                                                 Point anchor, bool keep_flyout) {
  const auto kind = kind_from_label(caller);
  if (kind != SurfaceKind::bar && kind != SurfaceKind::overlay)
    co_return fail("context menus can only originate from the bar or overlay");
  if (!items.is_array()) co_return fail("context menu items must be an array");
  // Measures the compact JSON text in bytes; exactly 65536 is still accepted.
  if (json::to_compact(items).size() > max_menu_payload) co_return fail("context menu payload exceeds 64 KiB");
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  auto origin = surface_screen_origin(manager, caller);
  if (!origin) co_return std::unexpected(origin.error());
  const double scale = monitor->scale_factor;
  // Window-relative CSS pixels become physical screen pixels: origin (600, 1030), anchor (40, 10)
  // and scale 1.5 give (660, 1045). The sum is made in 64 bits and saturated, so an extreme anchor
  // from the page cannot overflow.
  const Point screen{platform::saturate_i32(std::int64_t{origin->x} + scale_offset(anchor.x, scale)),
                     platform::saturate_i32(std::int64_t{origin->y} + scale_offset(anchor.y, scale))};
  logging::debug(menu_target, "resolved context-menu anchor",
                 {{"surface", caller},
                  {"point", point_text(anchor)},
                  {"origin", point_text(*origin)},
                  {"scale", scale},
                  {"screen", point_text(screen)}});
  // Carries out of the state change what was removed, so that the matching closed events can be
  // sent afterwards.
  struct Taken {
    std::optional<FlyoutRequest> flyout;
    bool tooltip = false;
    std::uint64_t generation = 0;
  };
  // Swaps the old content for the new menu in one state change, so other users of the state do not
  // find the new menu beside the old tooltip. A kept flyout keeps its placement too; a removed one
  // loses both.
  auto taken = manager.with_state([&](SurfaceState& s) {
    Taken out;
    if (!keep_flyout) {
      s.flyout_placement.reset();
      if (auto flyout = std::exchange(s.flyout, std::nullopt)) out.flyout = flyout->request;
    }
    // The counter goes up on each open, so a measure or close carrying the previous menu's number
    // no longer matches: after 6, this menu is 7.
    out.generation = ++s.overlay_generation;
    s.menu = SurfaceState::Menu{items, out.generation, screen};
    // The old area belongs to the old entries; the new menu has none until it is measured.
    s.menu_bounds.reset();
    out.tooltip = std::exchange(s.tooltip, std::nullopt).has_value();
    s.tooltip_placement.reset();
    return out;
  });
  if (!taken) co_return std::unexpected(taken.error());
  // Read before the overlay is ensured, and this earlier answer decides below who sends the menu.
  // An overlay that becomes ready during the wait is left to its readiness handling.
  auto ready = manager.is_surface_ready(SurfaceKind::overlay);
  if (!ready) co_return std::unexpected(ready.error());
  auto ensuring = manager.ensure_surface_async(SurfaceKind::overlay);
  if (auto ensured = co_await std::move(ensuring); !ensured) co_return std::unexpected(ensured.error());
  SurfaceFramework& fw = manager.framework();
  // Out of sight while its content is exchanged; `measure_context_menu` presents it again once the
  // area is known.
  auto concealing = conceal_transient_surface(fw, "overlay");
  if (Result concealed = co_await std::move(concealing); !concealed) co_return concealed;
  // The bar may not exist and is asked for first; the overlay needs no such check, having just
  // been ensured.
  if (taken->flyout) {
    if (fw.has_window("bar")) {
      if (auto sent = emit_flyout_closed(fw, *taken->flyout, "bar"); !sent)
        co_return fail("failed to report flyout closed by context menu", sent.error());
    }
    if (auto sent = emit_flyout_closed(fw, *taken->flyout, "overlay"); !sent)
      co_return fail("failed to clear flyout content behind context menu", sent.error());
  }
  if (taken->tooltip) {
    if (auto sent = emit_null_event(fw, "tooltip-closed", "overlay"); !sent)
      co_return fail("failed to clear tooltip before opening context menu", sent.error());
  }
  // Not ready yet: the overlay's readiness sends the stored menu.
  if (!*ready) co_return Result{};
  if (auto sent = emit_surface_menu(fw, taken->generation, items); !sent)
    co_return fail("failed to deliver context menu", sent.error());
  co_return Result{};
}

boost::asio::awaitable<Result> measure_context_menu(SurfaceManager& manager, MenuMeasure measure) {
  if (auto invalid = check_measure(measure)) co_return fail(*invalid);
  std::optional<Rect> bar;
  // Two layers of result: the outer one reports a failed state access, the inner empty optional a
  // menu that is gone or has been replaced.
  auto anchor = manager.with_state([&](SurfaceState& s) -> std::optional<Point> {
    if (!s.menu || s.menu->generation != measure.generation) return std::nullopt;
    bar = s.bar_extent;
    return s.menu->anchor;
  });
  if (!anchor) co_return std::unexpected(anchor.error());
  // A late measure is normal when menus follow each other quickly, so it ends in success without
  // touching anything.
  if (!*anchor) {
    logging::debug(menu_target, "ignored stale menu measurement", {{"generation", measure.generation}});
    co_return Result{};
  }
  auto monitor = manager.effective_monitor();
  if (!monitor) co_return std::unexpected(monitor.error());
  const Rect bounds = menu_layout(monitor->work_area, monitor->scale_factor, **anchor, measure, bar);
  // The state was released while the layout was computed, so the generation is compared again;
  // otherwise the old menu's area could be stored for a newer one.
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

// With a generation, closes that menu only and ignores any other. Without one, it closes whatever
// is open, and goes on to present and report even if there was no menu.
boost::asio::awaitable<Result> close_context_menu(SurfaceManager& manager, std::optional<std::uint64_t> generation) {
  auto closed = manager.with_state([&](SurfaceState& s) -> std::optional<bool> {
    if (generation && (!s.menu || s.menu->generation != *generation)) return std::nullopt;
    s.menu.reset();
    s.menu_bounds.reset();
    // Holds whether a flyout remains, while the empty optional above means the request was stale;
    // hence the double dereference below.
    return s.flyout.has_value();
  });
  if (!closed) co_return std::unexpected(closed.error());
  if (!*closed) co_return Result{};
  const bool flyout_open = **closed;
  // Comes after the menu is cleared, so the overlay is presented from a state that no longer has
  // one.
  auto presenting = present_overlay(manager);
  if (Result presented = co_await std::move(presenting); !presented) co_return presented;
  SurfaceFramework& fw = manager.framework();
  if (fw.has_window("overlay")) {
    if (auto sent = emit_null_event(fw, "menu-closed", "overlay"); !sent)
      co_return fail("failed to clear context menu", sent.error());
  }
  // A flyout that is still open keeps the focus from going to the bar. The answer dates from the
  // moment of closing and is not read again after the waits.
  if (!flyout_open && fw.has_window("bar")) {
    std::function<Result()> work = [&fw] { return fw.focus("bar"); };
    auto focusing = on_main(fw, std::move(work));
    if (Result focused = co_await std::move(focusing); !focused)
      co_return fail("failed to return focus to bar", focused.error());
  }
  co_return Result{};
}

namespace {

// {"x", "y"} and no other key, or [x, y]; signed 32-bit integers.
std::expected<Point, std::string> client_point(const nlohmann::json& value) {
  // Unsigned values are compared as unsigned first: 18446744073709551615 read as signed would
  // become -1 and pass. A number stored as floating point, such as 1.0, is refused.
  auto coordinate = [](const nlohmann::json& v) -> std::optional<std::int32_t> {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
      return static_cast<std::int32_t>(u);
    }
    const auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(i);
  };
  std::optional<std::int32_t> x, y;
  if (value.is_array()) {
    if (value.size() != 2) return std::unexpected(std::string("invalid length ") + std::to_string(value.size()) + ", expected 2 numbers");
    x = coordinate(value[0]);
    y = coordinate(value[1]);
  } else if (value.is_object()) {
    // An unknown key is reported ahead of a missing one. A coordinate of the wrong type only
    // leaves its optional empty, so `{"x": 1, "y": 2.5}` gets past the missing-field checks and
    // fails at the final test.
    for (const auto& [key, member] : value.items()) {
      if (key == "x") x = coordinate(member);
      else if (key == "y") y = coordinate(member);
      else return std::unexpected("unknown field `" + key + "`, expected `x` or `y`");
    }
    if (!value.contains("x")) return std::unexpected(std::string("missing field `x`"));
    if (!value.contains("y")) return std::unexpected(std::string("missing field `y`"));
  } else {
    return std::unexpected(std::string("expected a point {x, y}"));
  }
  if (!x || !y) return std::unexpected(std::string("a coordinate is not a signed 32-bit integer"));
  return Point{*x, *y};
}

// Decodes in the order items, anchor, keepFlyout and answers with the first error. The caller's
// label comes from the call's window, not from an argument, and `items` may be of any type here
// because `open_context_menu` tests for an array.
boost::asio::awaitable<commands::CommandResult> open_context_menu_command(commands::CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto items = commands::arg_member(args, {"items", commands::ArgType::any, false});
  if (!items) co_return std::unexpected(items.error());
  auto anchor_value = commands::arg_member(args, {"anchor", commands::ArgType::any, false});
  if (!anchor_value) co_return std::unexpected(anchor_value.error());
  auto anchor = client_point(**anchor_value);
  if (!anchor) co_return std::unexpected(commands::invalid_args("anchor", call.command, anchor.error()));
  auto keep = commands::decode_arg<bool>(args, "keepFlyout");
  if (!keep) co_return std::unexpected(keep.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  auto running = open_context_menu(**manager, call.window, **items, *anchor, *keep);
  co_return command_answer(co_await std::move(running));
}

}  // namespace

// The last two handlers pass the target function as a template argument; the string names the one
// argument each decodes, so it is part of what pages must send.
void bind_menu_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_async("open_context_menu", open_context_menu_command);
  dispatcher.bind_async("measure_context_menu", [](commands::CallContext call) {
    return one_argument_command<MenuMeasure, measure_context_menu>(std::move(call), "measure");
  });
  dispatcher.bind_async("close_context_menu", [](commands::CallContext call) {
    return one_argument_command<std::optional<std::uint64_t>, close_context_menu>(std::move(call), "generation");
  });
}

}  // namespace plivor::app::surfaces
