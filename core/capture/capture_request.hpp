#pragma once
// A request to the capture service: the UI state or a screenshot of the bar's windows, each
// with its own one-shot answer slot. The channel is bounded; senders give up after 10 s.
//
// Threads: the sender may be copied and used from any thread.

#include "core/runtime/oneshot.hpp"
#include "core/runtime/queue.hpp"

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

struct UiStateRequest {
  runtime::OneShot<std::expected<std::string, std::string>>::Sender answer;
};

struct ScreenshotRequest {
  std::optional<std::string> window;  // a window label, or every window
  runtime::OneShot<std::expected<std::vector<std::uint8_t>, std::string>>::Sender answer;  // PNG bytes
};

using CaptureRequest = std::variant<UiStateRequest, ScreenshotRequest>;
using CaptureChannel = runtime::BoundedQueue<CaptureRequest>;
using CaptureSender = std::shared_ptr<CaptureChannel>;

inline CaptureSender make_capture_channel() { return std::make_shared<CaptureChannel>(kCaptureQueueCapacity); }

}  // namespace plivor::capture
