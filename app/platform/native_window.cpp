/*
 * Ties the bar window to the X desktop: attaching watches its events, creates the reservation
 * window and installs input shaping, and releasing takes these down again. In between, the
 * backend's window events keep input routing, stacking, the reservation and the bar's position in
 * step. The handles live in state_ under state_mutex_, which the methods here hold only to copy or
 * change them, making backend calls after letting go. call_lock_ is held across the whole teardown
 * of the reservation and its window.
 */
#include "app/platform/native_window.hpp"

#include "app/platform/input_shape.hpp"
#include "app/platform/monitor.hpp"
#include "app/platform/window_level.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::platform {

namespace logging = plivor::logging;

Error native_window_state_poisoned_error() { return Error("the window-manager integration state is poisoned"); }
Error appbar_call_lock_poisoned_error() { return Error("the screen reservation lock is poisoned"); }

// Looks for the topmost dock that overlaps the bar and is not one of the two own windows. From the
// top, [panel, editor, bar] gives the panel, and so does [bar, panel]; [panel, bar] gives none, as
// the bar is already in place. Docks further down are not considered.
std::optional<NativeWindow> taskbar_to_stay_below(const std::vector<StackedClient>& top_first, NativeWindow bar,
                                                  NativeWindow proxy, const Bounds& bar_frame) {
  for (std::size_t i = 0; i < top_first.size(); ++i) {
    const StackedClient& c = top_first[i];
    if (!c.dock || c.window == bar || c.window == proxy || !overlaps(c.frame, bar_frame)) continue;
    // Already directly below it: restacking again would only loop on the next configure.
    if (i + 1 < top_first.size() && top_first[i + 1].window == bar) return std::nullopt;
    return c.window;
  }
  return std::nullopt;
}

NativeIntegration::NativeIntegration(Backend& backend, InputShaping& shaping, WindowLevels& levels,
                                     MonitorInventory& monitors)
    : backend_(backend), shaping_(shaping), levels_(levels), monitors_(monitors) {
  backend_.set_events(this);
}

// Takes this object off the backend before it goes, so that window events are no longer sent to
// it.
NativeIntegration::~NativeIntegration() { backend_.set_events(nullptr); }

void NativeIntegration::reset_state() {
  if (auto guard = state_mutex_.lock()) state_ = State{};
}

Result NativeIntegration::reset_state_checked() {
  auto guard = state_mutex_.lock();
  if (!guard) return std::unexpected(native_window_state_poisoned_error());
  state_ = State{};
  return {};
}

// A poisoned state reads as "no bar", so handlers that compare the answer with their own window
// ignore the event.
std::optional<NativeWindow> NativeIntegration::bar_window() {
  auto guard = state_mutex_.lock();
  return guard ? state_.bar_window : std::nullopt;
}
std::optional<NativeWindow> NativeIntegration::proxy_window() {
  auto guard = state_mutex_.lock();
  return guard ? state_.appbar_window : std::nullopt;
}
std::optional<AppBarReservation> NativeIntegration::reservation() {
  auto guard = state_mutex_.lock();
  return guard ? state_.reservation : std::nullopt;
}
bool NativeIntegration::registered() {
  auto guard = state_mutex_.lock();
  return guard && state_.registered;
}

void NativeIntegration::set_bar_anchor(Point anchor) {
  // A poisoned anchor is still a position: use it all the same.
  auto guard = anchor_mutex_.lock();
  anchor_ = anchor;
  // A new place gets a full allowance of move-backs, even if bar_configured had given up on the
  // old one.
  move_backs_ = 0;
}
std::optional<Point> NativeIntegration::bar_anchor() {
  auto guard = anchor_mutex_.lock();
  return anchor_;
}

Result NativeIntegration::attach_native_bar_window(std::string_view label, AppHandle app) {
  auto bar = backend_.resolve(label);
  if (!bar) return std::unexpected(resolve_bar_error(bar.error()));
  explorer_restore_failure_reported_ = false;
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(native_window_state_poisoned_error());
    if (state_.bar_window && *state_.bar_window != *bar)
      return fail("the window-manager integration is already attached to another window");
    // The bar is recorded before watch_bar starts its events, because the handlers drop events for
    // a window that is not in the state.
    state_ = State{};
    state_.app_handle = std::move(app);
    state_.bar_window = *bar;
  }
  // Undoes the watch and the state for the steps that fail after watch_bar. If the reset fails as
  // well, its error replaces the one passed in.
  auto cleanup = [&](Error error) -> Result {
    backend_.unwatch_bar(*bar);
    if (auto reset = reset_state_checked(); !reset) return reset;
    return std::unexpected(std::move(error));
  };
  if (auto watched = backend_.watch_bar(*bar); !watched) {
    if (auto reset = reset_state_checked(); !reset) return reset;
    return fail("failed to watch the bar window's events", watched.error());
  }
  auto proxy = backend_.create_proxy();
  if (!proxy) return cleanup(Error("failed to create the reservation window", proxy.error()));
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(native_window_state_poisoned_error());
    state_.appbar_window = *proxy;
  }
  // The reservation window is destroyed here because cleanup does not do it: it only clears the
  // state that holds the handle.
  if (auto installed = shaping_.install_input_shaping(*bar); !installed) {
    (void)backend_.destroy_proxy(*proxy);
    return cleanup(installed.error());
  }
  logging::info(native_target, "bar attached: input shaping and the screen reservation (strut) initialized",
                {{"host_hwnd", *bar}, {"appbar_hwnd", *proxy}});
  return {};
}

// The handle is taken out under the lock and destroyed outside it, so two callers cannot destroy
// the same window and a second call succeeds with nothing to do. After a failed destroy the handle
// is gone from the state, so a later call does not try again.
Result NativeIntegration::take_and_destroy_appbar_proxy() {
  std::optional<NativeWindow> proxy;
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(native_window_state_poisoned_error());
    state_.registered = false;
    proxy = std::exchange(state_.appbar_window, std::nullopt);
  }
  if (!proxy) return {};
  if (auto destroyed = backend_.destroy_proxy(*proxy); !destroyed)
    return fail("failed to destroy the reservation window", destroyed.error());
  return {};
}

// A failed step does not keep the later ones from running: the results are collected and the first
// failure is returned, in the order shaping, reservation, window. The reservation goes before the
// window that carries it. bar_window is not cleared here; bar_unrealized does that.
Result NativeIntegration::release_native_platform_state() {
  Result shaping = shaping_.release_input_shaping();
  auto call = call_lock_.lock();
  if (!call) return std::unexpected(appbar_call_lock_poisoned_error());
  std::optional<NativeWindow> bar;
  {
    auto guard = state_mutex_.lock();
    if (!guard) return std::unexpected(native_window_state_poisoned_error());
    bar = state_.bar_window;
  }
  Result released;
  if (bar) released = release_appbar_reservation(*bar);
  Result destroyed = take_and_destroy_appbar_proxy();
  call->unlock();
  if (!shaping) return shaping;
  if (!released) return released;
  return destroyed;
}

// The move is queued on the event loop instead of being made inside the configure handler that
// asks for it.
Result NativeIntegration::post_bar_move_back(NativeWindow bar) {
  if (!backend_.post([this, bar] { move_bar_back_after_work_area_change(bar); }))
    return fail("the window event loop has stopped");
  return {};
}

// Reads the anchor and the frame when it runs, not when it was posted. An anchor set meanwhile is
// honoured, and of several queued calls the later ones return early once the bar is back.
void NativeIntegration::move_bar_back_after_work_area_change(NativeWindow bar) {
  const auto anchor = bar_anchor();
  if (!anchor) return;
  auto frame = backend_.frame(bar);
  if (!frame) {
    logging::error(placement_target, "failed to read the bar window position after the work area changed",
                   {{"error", frame.error().message()}});
    return;
  }
  if (frame->left == anchor->x && frame->top == anchor->y) return;
  if (auto moved = backend_.move(bar, *anchor); !moved) {
    logging::error(placement_target, "failed to move the bar window back after the work area changed",
                   {{"error", moved.error().message()}, {"to_x", anchor->x}, {"to_y", anchor->y}});
    return;
  }
  logging::info(placement_target, "bar window moved back after the work area changed",
                {{"from_x", frame->left}, {"from_y", frame->top}, {"to_x", anchor->x}, {"to_y", anchor->y}});
}

// Does nothing for a bar that is not always on top. Errors are logged and not returned; the next
// configure event runs the search again.
void NativeIntegration::keep_bar_behind_taskbar(NativeWindow bar) {
  if (!backend_.always_on_top(bar)) return;
  constexpr std::string_view failed = "failed to keep the bar behind the system taskbar; retrying on the next placement";
  std::optional<Error> error;
  auto frame = backend_.frame(bar);
  if (!frame) {
    error = Error("failed to read the bar frame for taskbar priority", frame.error());
  } else if (auto clients = backend_.stacking(); !clients) {
    // No window manager keeps a stacking list, so there is no taskbar to stay behind; that
    // holds for every placement, so once is enough to say so.
    if (!taskbar_search_unavailable_reported_.exchange(true))
      logging::warn(placement_target, failed,
                    {{"error", Error("failed to find the system taskbar", clients.error()).full_text()}});
    return;
  } else if (auto sibling = taskbar_to_stay_below(*clients, bar, own_proxy(), *frame)) {
    if (auto restacked = backend_.restack_below(bar, *sibling); !restacked) error = restacked.error();
  }
  if (error) logging::error(placement_target, failed, {{"error", error->message()}});
}

// ---- bar events ----

void NativeIntegration::bar_configured(NativeWindow bar, std::optional<Point> position) {
  // Also drops events that arrive while no bar is attached, since an empty optional differs from
  // every window.
  if (bar_window() != bar) return;
  if (auto refreshed = shaping_.refresh_input_routing(); !refreshed)
    logging::error(placement_target, "failed to refresh input routing after moving the bar window",
                   {{"error", refreshed.error().message()}});
  keep_bar_behind_taskbar(bar);
  refit_reservation_to_height(bar);
  const auto anchor = bar_anchor();
  // Arriving at the anchor ends the contest, so the next displacement is counted from one again.
  if (position && anchor && *position == *anchor) move_backs_ = 0;
  if (position && anchor && *position != *anchor) {
    // A window manager that keeps the bar away from its place would otherwise be fought in a
    // loop as fast as the two can configure.
    if (++move_backs_ > max_move_backs) {
      // Equality, not "greater", makes this warning appear once: later displacements raise the
      // count past it and return silently until the count is reset.
      if (move_backs_ == max_move_backs + 1)
        logging::warn(placement_target,
                      "the window manager keeps moving the bar away from its place; it stays where the window manager "
                      "put it until its next placement",
                      {{"x", position->x}, {"y", position->y}, {"to_x", anchor->x}, {"to_y", anchor->y}});
      return;
    }
    if (auto posted = post_bar_move_back(bar); !posted)
      logging::error(placement_target,
                     "failed to schedule the bar window move-back; the bar stays where the shell put it until its "
                     "next resize",
                     {{"error", posted.error().message()}});
  }
}

// The window is going away whatever happens, so each failure is logged and the next step still
// runs. Even a poisoned call lock does not stop the cleanup, unlike in
// release_native_platform_state.
void NativeIntegration::bar_destroying(NativeWindow bar) {
  if (bar_window() != bar) return;
  if (auto released = shaping_.release_input_shaping(); !released)
    logging::error(native_target, "failed to release input shaping while destroying the bar window",
                   {{"error", released.error().message()}});
  auto call = call_lock_.lock();
  if (!call)
    logging::warn(native_target,
                  "the screen reservation lock is poisoned; attempting best-effort cleanup for the destroyed bar window");
  if (auto released = release_appbar_reservation(bar); !released)
    logging::error(native_target, "failed to release the screen reservation while destroying the bar window",
                   {{"error", released.error().message()}});
  if (auto destroyed = take_and_destroy_appbar_proxy(); !destroyed)
    logging::error(native_target, "failed to destroy the reservation window with the bar window",
                   {{"error", destroyed.error().message()}});
}

// The state is cleared only if it still belongs to this window, so a late event for an old bar
// cannot wipe a newer attachment. The watch ends in either case.
void NativeIntegration::bar_unrealized(NativeWindow bar) {
  {
    auto guard = state_mutex_.lock();
    if (guard && state_.bar_window == bar) state_ = State{};
  }
  backend_.unwatch_bar(bar);
}

void NativeIntegration::bar_scale_changed(NativeWindow bar) {
  std::optional<NativeWindow> proxy;
  {
    auto guard = state_mutex_.lock();
    if (!guard || state_.bar_window != bar) return;
    // Copied out so that the reservation is reapplied without state_mutex_ held.
    proxy = state_.appbar_window;
  }
  if (proxy) reapply_appbar_reservation(*proxy, "screen reservation reapplied after the scale changed");
}

void NativeIntegration::display_changed() {
  std::optional<AppHandle> app;
  {
    auto guard = state_mutex_.lock();
    if (!guard) return;
    app = state_.app_handle;
  }
  // No app handle means no bar is attached, and the display change is then ignored.
  if (app) monitors_.spawn_monitor_topology_refresh(*app, own_proxy());
}

}  // namespace plivor::app::platform
