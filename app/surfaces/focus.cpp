/*
 * Turns a lost overlay focus into a dismissal, and passes the page's pointer reports on to the
 * bar. The watch first waits out the grace, then judges and clears the manager's shared state in
 * one step, and only afterwards presents the result and tells the windows. State therefore goes
 * first and pictures and events follow, so a failure in the later part is logged and the menu and
 * flyout stay removed. The pointer path is separate: a synchronous command decodes its argument
 * and emits one event.
 */
#include "app/surfaces/focus.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/commands/arguments.hpp"
#include "app/diagnostics/memory_probe.hpp"
#include "app/surfaces/presentation.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_events.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

boost::asio::awaitable<void> watch_overlay_focus(std::shared_ptr<SurfaceManager> manager) {
  auto grace = manager->clock().sleep_for(focus_grace);
  co_await std::move(grace);
  enum class Verdict { kept, nothing, stale, dismissed };
  bool menu_was_open = false;
  std::optional<FlyoutRequest> closed;
  // The callback only decides and clears; its verdict and the captured locals carry the outcome
  // out, so presenting and emitting happen after with_state has returned.
  auto decided = manager->with_state([&](SurfaceState& s) {
    if (s.overlay_focused) {
      logging::debug(focus_target, "overlay regained focus within the grace; keeping it");
      return Verdict::kept;
    }
    // A peek follows the pointer, not the focus.
    const bool pinned = s.flyout && s.flyout->request.mode == FlyoutMode::pinned;
    // An open menu is enough to go on, even beside a peek. That peek is then removed together with
    // the menu below.
    if (!s.menu && !pinned) return Verdict::nothing;
    std::uint64_t newest = 0;
    if (s.flyout) newest = s.flyout->request.generation;
    if (s.menu) newest = std::max(newest, s.menu->generation);
    // The newer of the two generations decides for both. With focus gained at 7 and a flyout of
    // generation 9, the loss is stale and nothing closes; at generation 7 the test fails and the
    // dismissal goes ahead.
    if (newest > s.focused_at) {
      logging::debug(focus_target, "ignored stale overlay focus loss", {{"newest", newest}, {"focused_at", s.focused_at}});
      return Verdict::stale;
    }
    logging::debug(focus_target, "dismissing overlay after outside interaction",
                   {{"newest", newest}, {"focused_at", s.focused_at}, {"compositor_grab", false}});
    // The exchange empties the menu and reports whether there was one, which later decides if
    // `menu-closed` is sent.
    menu_was_open = std::exchange(s.menu, std::nullopt).has_value();
    s.menu_bounds.reset();
    if (auto flyout = std::exchange(s.flyout, std::nullopt)) closed = flyout->request;
    s.flyout_placement.reset();
    ++s.overlay_generation;
    return Verdict::dismissed;
  });
  if (!decided) {
    logging::error(focus_target, focus_dismiss_failed, {{"error", decided.error().full_text()}});
    co_return;
  }
  if (*decided != Verdict::dismissed) co_return;
  // This must read `closed` before it is moved into the dismissal task below.
  if (closed) diagnostics::log_memory_probe_flyout(manager->probe_mode(), "close", closed->generation, closed->tile_id);
  // The flyout's going may leave the pointer over another part of the bar.
  if (manager->hooks().resample_bar_pointer) manager->hooks().resample_bar_pointer();
  auto dismissing = dismiss_overlay_after_focus_loss(manager, menu_was_open, std::move(closed));
  // Without a spawn hook the task runs detached on this coroutine's own executor. It holds its own
  // shared pointer, so the manager outlives this frame.
  if (manager->hooks().spawn) manager->hooks().spawn(std::move(dismissing));
  else boost::asio::co_spawn(co_await boost::asio::this_coro::executor, std::move(dismissing), boost::asio::detached);
}

// Expects the menu and flyout to be gone from the state already; the arguments say what was
// removed. The first failure ends the sequence, so a failed presentation means no window gets an
// event.
boost::asio::awaitable<void> dismiss_overlay_after_focus_loss(std::shared_ptr<SurfaceManager> manager, bool menu_was_open,
                                                              std::optional<FlyoutRequest> closed_flyout) {
  auto failed = [](const Error& error) {
    logging::error(focus_target, focus_dismiss_failed, {{"error", error.full_text()}});
  };
  auto presenting = present_overlay(*manager);
  if (Result presented = co_await std::move(presenting); !presented) co_return failed(presented.error());
  SurfaceFramework& fw = manager->framework();
  if (fw.has_window("overlay")) {
    if (menu_was_open) {
      if (auto sent = emit_null_event(fw, "menu-closed", "overlay"); !sent)
        co_return failed(Error("failed to clear context menu after focus loss", sent.error()));
    }
    if (closed_flyout) {
      if (auto sent = emit_flyout_closed(fw, *closed_flyout, "overlay"); !sent)
        co_return failed(Error("failed to clear flyout after focus loss", sent.error()));
    }
  }
  // The bar is told even when the overlay window does not exist, but only about a flyout; a closed
  // menu alone sends it nothing.
  if (closed_flyout && fw.has_window("bar")) {
    if (auto sent = emit_flyout_closed(fw, *closed_flyout, "bar"); !sent)
      co_return failed(Error("failed to report focus-dismissed flyout to bar", sent.error()));
  }
}

Result set_overlay_pointer(SurfaceManager& manager, bool inside) {
  SurfaceFramework& fw = manager.framework();
  // A missing bar counts as success, so the page gets no error for it.
  if (!fw.has_window("bar")) return {};
  if (auto sent = emit_named_surface_event(fw, "overlay-pointer", inside, "bar"); !sent)
    return fail("failed to report overlay pointer state", sent.error());
  return {};
}

void bind_focus_commands(commands::Dispatcher& dispatcher) {
  dispatcher.bind_sync("set_overlay_pointer", [](const commands::CallContext& call) -> commands::CommandResult {
    const commands::Args args{call.command, call.args, call.bytes_payload};
    // Both the argument and the manager are resolved before anything is emitted; a failure of
    // either becomes the command's answer.
    auto inside = commands::decode_arg<bool>(args, "inside");
    if (!inside) return std::unexpected(inside.error());
    auto manager = commands::state_arg<SurfaceManager>(call, "manager");
    if (!manager) return std::unexpected(manager.error());
    return command_answer(set_overlay_pointer(**manager, *inside));
  });
}

}  // namespace plivor::app::surfaces
