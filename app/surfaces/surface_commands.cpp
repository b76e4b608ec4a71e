/*
 * Answers the windows' own requests: their context, input shape, readiness, closing, monitor state
 * and notices. Handlers take the manager from the call and turn its results into JSON or an error
 * text. The work area given to windows other than the bar is kept in the shared state as
 * announced_work_area; announce_work_area compares against it and sends an event only on a change.
 * bind_surface_commands also binds the commands of the neighbouring surface modules, so it is the
 * one entry for the dispatcher.
 */
#include "app/surfaces/surface_commands.hpp"

#include "app/commands/arguments.hpp"
#include "app/surfaces/bar.hpp"
#include "app/surfaces/bar_geometry.hpp"
#include "app/surfaces/focus.hpp"
#include "app/surfaces/geometry.hpp"
#include "app/surfaces/menu.hpp"
#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/notifications.hpp"
#include "app/surfaces/overlay.hpp"
#include "app/surfaces/overlay_clear.hpp"
#include "app/surfaces/settings.hpp"
#include "app/surfaces/surface_events.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "app/surfaces/tooltip.hpp"
#include "core/logging/log.hpp"
#include "core/text/css.hpp"

namespace plivor::app::surfaces {

using commands::CallContext;
using commands::CommandResult;
using nlohmann::ordered_json;

namespace {

// In milliseconds. Without a time a notice gets 3000; a request for 100 becomes 250, and one for
// 90000 becomes 60000.
constexpr std::uint32_t default_notice_ttl_ms = 3000;
constexpr std::uint32_t min_notice_ttl_ms = 250;
constexpr std::uint32_t max_notice_ttl_ms = 60000;
constexpr std::size_t max_notice_key = 128;

bool notice_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

CommandResult answer(const Result& result) { return command_answer(result); }

// "#rrggbb" as 0xRRGGBB; anything else: none.
std::optional<std::uint32_t> hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint32_t rgb = 0;
  for (char c : text.substr(1)) {
    if (!text::is_hex_digit(c)) return std::nullopt;
    // Relies on the digit check above. ASCII digits sort before letters, and `| 0x20` turns a
    // capital into its small letter: 'F' becomes 'f', 5 + 10 = 15. "#1F0000" thus runs 1, then 1 *
    // 16 + 15 = 31, and ends as 0x1F0000. Six digits fill 24 bits, so the value cannot overflow.
    rgb = rgb * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return rgb;
}

// The kind comes from the label of the calling window, not from an argument, so a page asks and
// acts for its own surface here.
std::expected<SurfaceKind, std::string> caller_kind(const CallContext& call) {
  auto kind = kind_from_label(call.window);
  if (!kind) return std::unexpected("unknown surface label `" + call.window + "`");
  return *kind;
}

// The work area the windows other than the bar lay themselves out in. The monitor's record holds
// the strip the bar reserves, since the bar is placed in it; the others keep out of that strip.
Rect surface_work_area(SurfaceManager& manager, const MonitorInfo& monitor) {
  const config::LayoutConfig layout = manager.current_config().layout;
  // Only a bar that reserves its strip takes room from the others; in the other behaviours they
  // get the whole work area.
  if (layout.behavior != config::LayoutBehavior::reserve) return monitor.work_area;
  auto dock = manager.with_state([](SurfaceState& s) { return s.bar_dock_rect; });
  // Until a dock rectangle is recorded there is no strip to leave out.
  if (!dock || !*dock) return monitor.work_area;
  return area_beside_strip(monitor.work_area, **dock, layout.position == config::BarPosition::top);
}

CommandResult get_surface_context(const CallContext& call) {
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) return std::unexpected(manager.error());
  auto kind = caller_kind(call);
  if (!kind) return std::unexpected(kind.error());
  auto monitor = (*manager)->effective_monitor();
  if (!monitor) return std::unexpected(monitor.error().full_text());
  auto open = (*manager)->settings_open();
  if (!open) return std::unexpected(open.error().full_text());
  // The bar lies in the strip itself and so needs the uncut area.
  const Rect area = *kind == SurfaceKind::bar ? monitor->work_area : surface_work_area(**manager, *monitor);
  // Remembers what the page is about to be told, so that announce_work_area stays silent until the
  // area differs from it. The bar's area is not recorded: it includes the strip and would look
  // like a change to the others.
  if (*kind != SurfaceKind::bar) {
    if (auto kept = (*manager)->with_state([&](SurfaceState& s) { s.announced_work_area = area; }); !kept)
      return std::unexpected(kept.error().full_text());
  }
  ordered_json out;
  out["role"] = label_of(*kind);
  // Physical pixels to the page's logical ones: 2560 at scale 1.25 gives 2048. The division is in
  // floating point, and fractions are kept.
  out["workAreaWidth"] = static_cast<double>(area.w) / monitor->scale_factor;
  out["workAreaHeight"] = static_cast<double>(area.h) / monitor->scale_factor;
  out["settingsOpen"] = *open;
  out["composited"] = (*manager)->framework().composited();
  return out;
}

CommandResult set_input_shape(const CallContext& call) {
  // All arguments are decoded and checked before anything is applied, so a bad colour leaves the
  // window's shape as it was.
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto rects = commands::decode_arg<std::vector<Rect>>(args, "rects");
  if (!rects) return std::unexpected(rects.error());
  // The bar also tells what it draws, where that is not all of its window.
  auto painted = commands::decode_optional_arg<std::vector<Rect>>(args, "painted");
  if (!painted) return std::unexpected(painted.error());
  // And the opaque colour it draws them with, as "#rrggbb".
  auto fill_text = commands::decode_optional_arg<std::string>(args, "fill");
  if (!fill_text) return std::unexpected(fill_text.error());
  std::optional<std::uint32_t> fill;
  if (*fill_text) {
    fill = hex_colour(**fill_text);
    if (!fill) return std::unexpected("invalid args `fill` for command `set_input_shape`: expected \"#rrggbb\"");
  }
  // The pixel the page paints with the frame these parts belong to, and its colour.
  auto mark_at = commands::decode_optional_arg<Rect>(args, "mark");
  if (!mark_at) return std::unexpected(mark_at.error());
  auto mark_text = commands::decode_optional_arg<std::string>(args, "markColor");
  if (!mark_text) return std::unexpected(mark_text.error());
  std::optional<SurfaceFramework::PaintMark> mark;
  // A mark needs a valid colour, since the window has to recognise that pixel; a colour without a
  // mark is ignored. Of the mark's rectangle only the corner is used.
  if (*mark_at) {
    const auto rgb = *mark_text ? hex_colour(**mark_text) : std::nullopt;
    if (!rgb) return std::unexpected("invalid args `markColor` for command `set_input_shape`: expected \"#rrggbb\" with `mark`");
    mark = SurfaceFramework::PaintMark{(*mark_at)->x, (*mark_at)->y, *rgb};
  }
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) return std::unexpected(manager.error());
  SurfaceFramework& fw = (*manager)->framework();
  // The page does not wait for the shaping: the last report posted wins. Called on the main
  // thread (the page's message), it is applied at once: the page's frame it belongs to follows
  // the message closely, and the window must know the mark to look for before it shows that.
  auto apply = [&fw, label = call.window, rects = std::move(*rects), painted = std::move(*painted), fill, mark]() mutable {
    // The fill belongs to the painted parts and is applied only with them, ahead of their shape. A
    // failed drawn region does not hold back the input shape. Both failures are only logged,
    // because by the time posted work runs the page may already have its answer.
    if (painted) {
      fw.apply_fill(label, fill);
      if (auto drawn = fw.apply_painted_shape(label, std::move(*painted), mark); !drawn)
        logging::error(surfaces_target, "failed to update the drawn region of a window; it may show black edges",
                       {{"error", drawn.error().full_text()}});
    }
    if (auto shaped = fw.apply_input_shape(label, std::move(rects)); !shaped)
      logging::error(surfaces_target, "failed to update the input shape; pointer input may be routed incorrectly",
                     {{"error", shaped.error().full_text()}});
  };
  // The comma expression runs the update here and yields true. From another thread the update is
  // moved into the main loop's queue, and false means it was not taken; success there says that it
  // is scheduled, not that it is done.
  const bool posted = fw.on_main_thread() ? (apply(), true) : fw.post_to_main(std::move(apply));
  if (!posted) return std::unexpected(std::string("failed to schedule the input-shape update: the main loop is not running"));
  return ordered_json();
}

CommandResult surface_ready(const CallContext& call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  // The ratio has to be present and a number for the call to be accepted; its value is not passed
  // on.
  if (auto ratio = commands::decode_arg<double>(args, "devicePixelRatio"); !ratio) return std::unexpected(ratio.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) return std::unexpected(manager.error());
  return answer((*manager)->surface_ready(call.window));
}

CommandResult close_surface(const CallContext& call) {
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) return std::unexpected(manager.error());
  auto kind = caller_kind(call);
  if (!kind) return std::unexpected(kind.error());
  // Closes the surface that asked, whereas close_settings below closes the settings window
  // whichever window calls.
  return answer((*manager)->close_surface(*kind));
}

CommandResult close_settings(const CallContext& call) {
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) return std::unexpected(manager.error());
  return answer((*manager)->close_surface(SurfaceKind::settings));
}

CommandResult monitor_state(const CallContext& call) {
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) return std::unexpected(manager.error());
  auto state = get_monitor_state(**manager);
  if (!state) return std::unexpected(state.error().full_text());
  return *state;
}

boost::asio::awaitable<CommandResult> show_notice(CallContext call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto key = commands::decode_arg<std::string>(args, "key");
  if (!key) co_return std::unexpected(key.error());
  auto ttl = commands::decode_optional_arg<std::uint32_t>(args, "ttlMs");
  if (!ttl) co_return std::unexpected(ttl.error());
  auto manager = commands::state_arg<SurfaceManager>(call, "manager");
  if (!manager) co_return std::unexpected(manager.error());
  // Emptiness is tested on its own because all_of is true for an empty text. 128 characters pass,
  // 129 do not. The length is checked before the characters, so an overlong key is not scanned.
  if (key->empty() || key->size() > max_notice_key || !std::all_of(key->begin(), key->end(), notice_key_char))
    co_return std::unexpected(std::string("notice key must be 1-128 ASCII key characters"));
  // An out-of-range display time is brought into range, not refused.
  const std::uint32_t ttl_ms = std::clamp(ttl->value_or(default_notice_ttl_ms), min_notice_ttl_ms, max_notice_ttl_ms);
  auto showing = (*manager)->show_notice(ShellNotice{*key, ttl_ms});
  Result shown = co_await std::move(showing);
  co_return answer(shown);
}

}  // namespace

Result announce_work_area(SurfaceManager& manager) {
  auto monitor = manager.effective_monitor();
  if (!monitor) return std::unexpected(monitor.error());
  const Rect area = surface_work_area(manager, *monitor);
  // Comparing and storing happen in one state access, so of two calls with the same new area only
  // the first finds a change and sends events.
  auto changed = manager.with_state([&](SurfaceState& s) { return std::exchange(s.announced_work_area, area) != area; });
  if (!changed) return std::unexpected(changed.error());
  if (!*changed) return {};
  SurfaceFramework& fw = manager.framework();
  // The bar is left out because its context holds the uncut work area. Windows not built yet are
  // skipped; their pages get the current area when they ask for their context. The event carries
  // no numbers, so a page has to fetch them through get_surface_context.
  for (const SurfaceKind kind : {SurfaceKind::overlay, SurfaceKind::notifications, SurfaceKind::settings}) {
    if (!fw.has_window(label_of(kind))) continue;
    if (auto sent = emit_null_event(fw, "surface-context-changed", label_of(kind)); !sent)
      return platform::fail("failed to tell the windows of the new work area", sent.error());
  }
  return {};
}

// Success is a JSON null, the value of a default-made ordered_json; a failure becomes its full
// text.
CommandResult command_answer(const Result& result) {
  if (!result) return std::unexpected(result.error().full_text());
  return ordered_json();
}

// show_notice is a coroutine and is bound as asynchronous; the other handlers of this file answer
// before they return. The calls below add each neighbouring module's own commands, among them
// opening and toggling settings, while closing settings is bound here.
void bind_surface_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_sync("get_surface_context", get_surface_context);
  dispatcher.bind_sync("set_input_shape", set_input_shape);
  dispatcher.bind_sync("surface_ready", surface_ready);
  dispatcher.bind_sync("close_surface", close_surface);
  dispatcher.bind_sync("close_settings", close_settings);
  dispatcher.bind_sync("get_monitor_state", monitor_state);
  dispatcher.bind_async("show_notice", show_notice);
  bind_bar_geometry(dispatcher);
  bind_autohide_commands(dispatcher);
  bind_flyout_commands(dispatcher);
  bind_menu_commands(dispatcher);
  bind_tooltip_commands(dispatcher);
  bind_focus_commands(dispatcher);
  bind_overlay_clear_commands(dispatcher);
  bind_notification_commands(dispatcher);
  bind_settings_commands(dispatcher);
}

}  // namespace plivor::app::surfaces
