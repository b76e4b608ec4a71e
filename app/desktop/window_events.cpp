/*
 * Routes each host window event by kind, and where it matters by label, to a handler that updates
 * the shared surface state, logs or calls a service. State is changed inside with_state, whose
 * empty result means the lifecycle lock is poisoned; the handlers then stop before their follow-up
 * work. Services are called after with_state has returned, and both the manager and each callback
 * may be unset, so they are tested before use.
 */
#include "app/desktop/window_events.hpp"

#include "app/surfaces/settings.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::desktop {

namespace {

using host::WindowEventKind;
using surfaces::SurfaceKind;
using surfaces::SurfaceState;

constexpr std::string_view focus_target = "plivor::surfaces::focus";

// Clears the records of the destroyed window, then for Settings alone goes on to the bar. A label
// that names no surface has no kind and ends here.
void surface_destroyed(const WindowEventServices& services, const std::string& label) {
  const auto kind = surfaces::kind_from_label(label);
  if (!kind || !services.surfaces) return;
  // The ready mark and the records go in one with_state call, so another caller of it does not
  // find a surface that is no longer ready but still has its flyout.
  auto cleared = services.surfaces->with_state([kind](SurfaceState& s) {
    s.ready_surfaces.erase(*kind);
    switch (*kind) {
      case SurfaceKind::overlay:
        s.flyout.reset();
        s.flyout_placement.reset();
        s.menu.reset();
        s.menu_bounds.reset();
        s.tooltip.reset();
        s.tooltip_placement.reset();
        break;
      case SurfaceKind::settings: s.settings_group.reset(); break;
      case SurfaceKind::notifications: s.notification_measure.reset(); break;
      case SurfaceKind::bar: break;
    }
  });
  if (!cleared) {
    logging::error(surfaces::surfaces_target, "surface lifecycle lock poisoned after destroy", {{"surface", label}});
    return;
  }
  if (*kind != SurfaceKind::settings) return;
  // Comes before the check for the bar's window, so it runs even when that window is gone. Calling
  // an empty std::function would throw.
  if (services.resample_bar_pointer) services.resample_bar_pointer();
  auto& framework = services.surfaces->framework();
  const std::string bar(surfaces::label_of(SurfaceKind::bar));
  // With no bar window there is nobody to tell, which is not an error.
  if (!framework.has_window(bar)) return;
  if (auto told = framework.emit_to(bar, "settings-open-changed", false); !told)
    logging::error(surfaces::surfaces_target, "failed to release the bar after Settings was destroyed",
                   {{"error", told.error().full_text()}});
}

void settings_close_requested(const WindowEventServices& services, host::WindowEvent& event) {
  if (event.label != surfaces::label_of(SurfaceKind::settings) || !services.surfaces) return;
  // Prevented before the hide is tried: if hiding fails, the window stays open instead of being
  // destroyed.
  event.prevent_close();
  if (auto hidden = services.surfaces->close_surface(SurfaceKind::settings); !hidden)
    logging::error("plivor", "failed to hide the settings window on close request", {{"error", hidden.error().full_text()}});
}

// Without a save service the count does not advance either, since nothing would wait on it.
void settings_configured(const WindowEventServices& services) {
  if (!services.surfaces || !services.save_settings_when_still) return;
  // Increment and read happen in one call, so two moves never get the same number; the first move
  // passes 1, the second 2. A poisoned lock skips the save without a log line.
  auto moves = services.surfaces->with_state([](SurfaceState& s) { return ++s.settings_moves; });
  if (moves) services.save_settings_when_still(*moves);
}

void overlay_focus_changed(const WindowEventServices& services, bool gained) {
  if (!services.surfaces) return;
  auto changed = services.surfaces->with_state([gained](SurfaceState& s) {
    // Written on a gain only, so after a loss it still holds the generation that last had the
    // focus.
    if (gained) s.focused_at = s.overlay_generation;
    s.overlay_focused = gained;
    // Handed out so the log line below shows the generation read in the same call as the focus
    // change.
    return s.overlay_generation;
  });
  if (!changed) {
    logging::error(focus_target, "failed to dismiss the overlay after focus moved away; press Escape to close it",
                   {{"error", surfaces::lifecycle_lock_poisoned_error().message()}});
    return;
  }
  if (gained) {
    logging::debug(focus_target, "overlay gained focus", {{"generation", *changed}});
    return;
  }
  logging::debug(focus_target, "overlay lost focus; grace started");
  if (services.watch_overlay_focus) services.watch_overlay_focus();
}

}  // namespace

// The event is mutable because a close request records its decision in it; the caller can read
// that as soon as this returns.
void on_window_event(const WindowEventServices& services, host::WindowEvent& event) {
  switch (event.kind) {
    case WindowEventKind::drag_enter:
    case WindowEventKind::drag_drop:
    case WindowEventKind::drag_leave:
      // Logged for any label and without the manager, so these lines appear even when there are no
      // surfaces.
      logging::debug("plivor", "drag-drop window event",
                     {{"surface", event.label}, {"event", host::window_event_name(event.kind)}});
      return;
    case WindowEventKind::drag_over: return;  // one with every pointer move
    case WindowEventKind::destroyed: surface_destroyed(services, event.label); return;
    case WindowEventKind::close_requested: settings_close_requested(services, event); return;
    case WindowEventKind::configured:
      if (event.label == surfaces::label_of(SurfaceKind::settings)) settings_configured(services);
      return;
    case WindowEventKind::focus_changed:
      if (event.label == surfaces::label_of(SurfaceKind::overlay)) overlay_focus_changed(services, event.focused);
      // A window left open keeps its size and place too: a restart that replaces the process
      // (an update's) runs no exit clean-up.
      if (event.label == surfaces::label_of(SurfaceKind::settings) && !event.focused && services.surfaces)
        surfaces::save_settings_geometry_on_exit(*services.surfaces);
      return;
  }
}

}  // namespace plivor::app::desktop
