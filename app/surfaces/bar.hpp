// The bar's reservation after a geometry report: the update of the screen-edge reservation and
// the notifications' new place, at once when a report finishes an edge move, else settled
// 150 ms after the last report of a burst. And the autohiding bar: `set_bar_revealed` pushes
// the bar past its screen edge (or brings it back), at once or in eased frames.
//
// Threads: tasks on the runtime; the lock is held only to read or bump the sequence and the
// autohide state, never across a window move or a pause.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view bar_target = "plivor::surfaces::bar";
inline constexpr std::chrono::milliseconds settle_delay{150};

// Adds 1 to the reservation sequence and returns the new value.
std::expected<std::uint64_t, Error> next_reservation_sequence(SurfaceManager& manager);

// Schedules the reservation for the bar (no dock releases it) at its presented position, then
// places the notifications again with the current configuration; the first error.
boost::asio::awaitable<Result> apply_bar_reservation(SurfaceManager& manager, std::string label,
                                                     std::optional<platform::AppBarDock> dock, Point position);

// Waits 150 ms; applies the reservation only when no later report took a sequence value.
// Failures are logged; nothing is answered.
boost::asio::awaitable<void> apply_settled_bar_reservation(std::shared_ptr<SurfaceManager> manager, std::string label,
                                                           std::optional<platform::AppBarDock> dock, Point position,
                                                           std::uint64_t sequence);

inline constexpr std::uint32_t max_autohide_duration_ms = 2000;
inline constexpr std::uint32_t max_autohide_visible_height = 64;
inline constexpr std::chrono::milliseconds autohide_frame_pause{16};

// How far a hidden bar is pushed past the monitor's outer edge (its bounds, not its work area)
// so that `visible` physical pixels of it stay on the display; 0 when it already is that close.
std::uint32_t hidden_offset(bool top, const Rect& frame, const platform::MonitorInfo& monitor, std::uint32_t visible);

// The offset of the frame `elapsed` ms into an animation of `duration` ms: eased 1-(1-t)^3,
// rounded half away from zero, and exactly `target` once the duration is reached.
std::uint32_t autohide_frame_offset(std::uint32_t start, std::uint32_t target, std::uint64_t elapsed,
                                    std::uint32_t duration);

// What one autohide animation moves, copied once: it never reads the manager's fields again.
struct AutohideAnimation {
  std::uint64_t generation = 0;
  std::int32_t x = 0, y = 0;  // the bar's settled position
  std::uint32_t duration = 0;
  std::uint32_t start = 0, target = 0;
  bool top = false;
  std::string label;
};

// Applies a frame at once, then one every 16 ms until the target; ends without moving as soon
// as a newer request or geometry report advanced the autohide generation. Failures are logged.
boost::asio::awaitable<void> run_autohide_animation(std::shared_ptr<SurfaceManager> manager, AutohideAnimation animation);

// The command's body for the window `caller`: the checks in order, the stored state, then the
// move (at once, or an animation started through the manager's spawn hook).
Result set_bar_revealed(const std::shared_ptr<SurfaceManager>& manager, std::string_view caller, bool revealed,
                        std::uint32_t duration_ms, std::uint32_t visible_height);

void bind_autohide_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::surfaces
