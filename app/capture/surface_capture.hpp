// The picture of one capture subject: the window's front end prepares it and reports its
// rectangle, the window's web view is photographed, and the image step crops and magnifies it;
// every path after the registration releases the window again. Also the capture port, which
// serves the capture channel one request at a time.
//
// Threads: the tasks run on the task runtime; window operations are handed to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/capture/capture_state.hpp"
#include "app/platform/capture_image.hpp"
#include "app/surfaces/surface_kind.hpp"
#include "core/capture/capture_request.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::app::surfaces {
class SurfaceManager;
}

namespace plivor::app::capture_port {

using plivor::capture::CaptureResult;

inline constexpr std::chrono::seconds webview_capture_deadline{4};
inline constexpr int screenshot_attempts = 30;
inline constexpr std::chrono::milliseconds screenshot_retry_pause{50};
// A screenshot right after a settings change waits this long at most for the change to reach the
// windows, so the picture is of the bar as the change left it.
inline constexpr std::chrono::milliseconds config_applied_wait{2000};
inline constexpr std::chrono::milliseconds config_applied_poll{10};

// What the capture reaches: the shared state, the windows and how time passes and blocking
// work runs.
struct CaptureServices {
  std::shared_ptr<CaptureState> state;
  std::shared_ptr<surfaces::SurfaceManager> surfaces;
  runtime::Clock* clock = &runtime::system_clock();
  // Runs `job` on the pool for blocking work; none: inline.
  std::function<boost::asio::awaitable<void>(std::function<void()> job)> run_blocking;
  // Whether every saved configuration change has reached the windows; none: always.
  std::function<bool()> config_applied;
};

// `popup`: notifications, `settings`: settings, `flyout`: overlay, any other text: the bar.
surfaces::SurfaceKind surface_kind_for_target(std::string_view target);

// The "bar-capture" payload: {id, target}, in that order.
nlohmann::ordered_json bar_capture_payload(std::uint64_t id, const std::string& target);

// The screenshot of `target`, magnified `scale` times, or why there is none.
boost::asio::awaitable<CaptureResult> capture_surface_target(const CaptureServices& services, std::string target,
                                                             std::uint8_t scale);

// The window's web view as PNG within 4 s of the hand-over, cropped and magnified off the
// asynchronous workers.
boost::asio::awaitable<std::expected<platform::CapturePng, CaptureError>> capture_webview_region(
    const CaptureServices& services, std::string label, platform::Rect rect, double device_scale, std::uint8_t scale);

// Serves the channel until its last sender is gone: one request at a time, in arrival order;
// a request whose requester has stopped waiting is skipped.
boost::asio::awaitable<void> run_bar_capture_port(CaptureServices services, plivor::capture::CaptureReceiver receiver);

// Up to 30 attempts, 50 ms apart, while the surface is not ready or the target unknown.
boost::asio::awaitable<CaptureResult> serve_screenshot_request(const CaptureServices& services,
                                                               plivor::capture::CaptureRequest::Screenshot request);
// The action through "bar-ui-command" to the bar, answered with the targets after it.
boost::asio::awaitable<CaptureResult> serve_ui_action(const CaptureServices& services,
                                                      plivor::capture::CaptureRequest::UiState request);

}  // namespace plivor::app::capture_port
