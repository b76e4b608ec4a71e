// Bar pointer tracking: where the pointer is over the bar, told to the bar page as
// `bar-pointer-sample` ([x, y] in its CSS pixels, or null outside) so it can clean up its hover
// state whatever the web view reported. A watchdog samples every 150 ms and sends a change; a
// resample after a surface change sends one sample whatever was sent before. Both keep the
// manager's one "last sent" value, so a resample's null is corrected by the next round. While
// the pointer was last reported outside the bar and has not moved since, the watchdog sleeps
// until the pointer moves or enters the bar (a jump onto it counts too) or a resample reports,
// and its rounds go on from there.
//
// Threads: tasks on the runtime; samples are taken on the main thread. No lifecycle lock.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

inline constexpr std::string_view pointer_target = "plivor::surfaces::pointer";
inline constexpr std::chrono::milliseconds pointer_round{150};

// Ends when the bar window is gone at a round or an emit fails.
boost::asio::awaitable<void> run_native_pointer_watchdog(std::shared_ptr<SurfaceManager> manager);
boost::asio::awaitable<void> resample_bar_pointer(std::shared_ptr<SurfaceManager> manager);
// Spawns one resample, detached, when the bar window exists.
void schedule_bar_pointer_resample(const std::shared_ptr<SurfaceManager>& manager, boost::asio::any_io_executor executor);

}  // namespace plivor::app::surfaces
