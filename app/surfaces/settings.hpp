// The settings surface as the commands open it: `open_settings` on a group, `toggle_settings`
// from the bar (open, to the front, closed).
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

// The group the settings window shows for a requested one; unknown texts give "bar".
std::string normalize_settings_group(std::string_view requested);

// Records the group, makes sure of the window, presents it once its page is ready, and tells
// the bar that settings are open.
boost::asio::awaitable<Result> show_settings_surface(SurfaceManager& manager, std::string group, SettingsSize size);
// Main thread: the window at its configured size and place on that monitor (centred in its work
// area when the place is unknown or would leave the window off it).
Result place_settings_window(SurfaceFramework& fw, const MonitorInfo& monitor, const config::SettingsWindowConfig& settings);
// The effective monitor's work area without the strip of the bar, where the window goes.
Rect settings_work_area(SurfaceManager& manager, const MonitorInfo& monitor);
// Places (when hidden), sends the group, shows and focuses the window; the second on the main
// thread, as the page's readiness runs it.
boost::asio::awaitable<Result> present_settings_surface(SurfaceManager& manager);
Result present_settings_window(SurfaceManager& manager);
// Main thread: a shown window that the bar covers after it moved goes back into the work area.
Result keep_settings_off_bar(SurfaceManager& manager);
boost::asio::awaitable<Result> focus_settings_window(SurfaceManager& manager);

boost::asio::awaitable<Result> open_settings(SurfaceManager& manager, std::string group);
// Builds the settings window hidden, its page loaded and its view rendered, a moment after the
// start has settled, so that the first opening shows a ready page as later ones do. A window
// that already exists is left alone; a failure is logged and the window is built when first
// opened.
boost::asio::awaitable<void> prewarm_settings_window(SurfaceManager& manager);

// Main thread: the window's size and position in logical pixels into `settingsWindow` (at least
// 640 x 480); nothing is written when they did not change.
Result save_settings_window_geometry(SurfaceManager& manager);
// The exit's save, also made before an update restarts the program and whenever the window
// loses the focus: only a visible settings window; a failure is logged.
void save_settings_geometry_on_exit(SurfaceManager& manager);
// After the settings window moved or was resized (its `settings_moves` then): saves the geometry
// once the window has been still for a moment, so a move is kept without waiting for a close.
boost::asio::awaitable<void> save_settings_geometry_when_still(std::shared_ptr<SurfaceManager> manager, std::uint64_t moves);
boost::asio::awaitable<Result> toggle_settings(SurfaceManager& manager);

void bind_settings_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
