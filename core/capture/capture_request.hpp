#pragma once
// A request to the capture service (the UI state to set, or a screenshot of one subject of the
// bar's windows), its answer and its failures, and the channel that carries them: bounded, so a
// caller that floods it is told at once; a sender gives up 10 s after its send.
//
// Threads: a CaptureSender may be copied and used from any thread; the receiver is read by the
// one port task.

#include "core/capture/ui_action.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/queue.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plivor::capture {

inline constexpr std::size_t kCaptureQueueCapacity = 16;
inline constexpr std::chrono::seconds kCaptureDeadline{10};
inline constexpr std::uint8_t kMaxCaptureScale = 4;

struct CaptureRequest {
  struct UiState {
    UiAction action = UiAction::close_flyout;
    std::optional<std::string> tile_id;  // `plugin:<pluginId>:<tileId>`, for open_flyout
    std::optional<std::string> group;    // the settings page, for open_settings
  };
  struct Screenshot {
    std::string target;      // "bar", a tile key, "shortcut:<id>", "flyout", "overlay", "settings", "popup"
    std::uint8_t scale = 1;  // magnification, 1 to 4
  };
  std::variant<UiState, Screenshot> kind;
};

// The subject's rectangle as the bar measured it, CSS pixels.
struct CssRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CssRect&) const = default;
};

struct CapturedShot {
  std::string png;  // the encoded image
  std::vector<std::string> targets;
  CssRect css_rect;
  std::uint32_t png_width = 0;
  std::uint32_t png_height = 0;
  bool expanded = false;  // scrollable content was expanded for the shot
  bool clipped = false;   // something still clips the subject's content
  bool cut = false;       // the subject reached past its window's picture, which holds only a part of it
};

struct CaptureAnswer {
  struct UiState {
    std::vector<std::string> targets;  // the screenshot targets after the action
  };
  std::variant<UiState, CapturedShot> kind;
};

struct CaptureError {
  struct NoSuchTarget {
    std::string target;
    std::vector<std::string> available;
  };
  struct Failed {
    std::string reason;
  };
  struct NotRunning {};
  struct TimedOut {
    std::chrono::milliseconds after{0};
  };
  std::variant<NoSuchTarget, Failed, NotRunning, TimedOut> kind;

  static CaptureError no_such_target(std::string target, std::vector<std::string> available) {
    return {NoSuchTarget{std::move(target), std::move(available)}};
  }
  static CaptureError failed(std::string reason) { return {Failed{std::move(reason)}}; }
  static CaptureError not_running() { return {NotRunning{}}; }
  static CaptureError timed_out(std::chrono::milliseconds after) { return {TimedOut{after}}; }
};

// The text an agent reads, and the JSON-RPC error code: -32602 for NoSuchTarget, else -32603.
std::string capture_error_message(const CaptureError& error);
std::int32_t capture_error_code(const CaptureError& error);
// "5s", "10s", "1.5s": whole seconds, with the fraction only when there is one.
std::string seconds_text(std::chrono::milliseconds d);

using CaptureResult = std::expected<CaptureAnswer, CaptureError>;
using AnswerSlot = runtime::OneShot<CaptureResult>;

// One request on the channel with the sender half of its answer slot.
struct CaptureMessage {
  CaptureRequest request;
  AnswerSlot::Sender reply;
};

using CaptureQueue = runtime::BoundedQueue<CaptureMessage>;

// The sending end; the channel closes when its last copy goes.
class CaptureSenderEnd {
 public:
  explicit CaptureSenderEnd(std::shared_ptr<CaptureQueue> queue) : queue_(std::move(queue)) {}
  ~CaptureSenderEnd() { queue_->close(); }
  CaptureSenderEnd(const CaptureSenderEnd&) = delete;
  CaptureSenderEnd& operator=(const CaptureSenderEnd&) = delete;
  CaptureQueue& queue() const { return *queue_; }

 private:
  std::shared_ptr<CaptureQueue> queue_;
};
using CaptureSender = std::shared_ptr<const CaptureSenderEnd>;

// The receiving end; dropping it closes the channel, and what is still queued is dropped with
// it (its requesters learn NotRunning).
class CaptureReceiver {
 public:
  explicit CaptureReceiver(std::shared_ptr<CaptureQueue> queue) : queue_(std::move(queue)) {}
  CaptureReceiver(CaptureReceiver&&) = default;
  CaptureReceiver& operator=(CaptureReceiver&&) = default;
  ~CaptureReceiver() {
    if (!queue_) return;
    queue_->close();
    while (queue_->try_recv()) {
    }
  }
  // The next message, or none once the channel is closed and empty.
  boost::asio::awaitable<std::optional<CaptureMessage>> recv();

 private:
  std::shared_ptr<CaptureQueue> queue_;
};

struct CaptureChannel {
  CaptureSender sender;
  CaptureReceiver receiver;
};
CaptureChannel open_capture_channel();
// A sender whose receiver is already gone: every request answers NotRunning.
CaptureSender make_capture_channel();

// Sends the request and waits for its answer at most 10 s from the send. A closed channel
// answers NotRunning and a full one Failed, both at once; an answer slot dropped unanswered is
// NotRunning; the deadline is TimedOut of 10 s. The answer's kind is not compared with the
// request's.
boost::asio::awaitable<CaptureResult> request_bar_capture(const CaptureSender& sender, CaptureRequest request,
                                                          runtime::Clock& clock = runtime::system_clock());

// The magnification an agent or a developer asked for: none or 0 give 1, above 4 gives 4.
std::uint8_t screenshot_scale(std::optional<std::uint64_t> asked);

}  // namespace plivor::capture
