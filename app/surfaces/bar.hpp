// The bar's reservation after a geometry report: the update of the screen-edge reservation and
// the notifications' new place, at once when a report finishes an edge move, else settled
// 150 ms after the last report of a burst.
//
// Threads: tasks on the runtime; the lock is held only to read or bump the sequence.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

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

}  // namespace plivor::app::surfaces
