/*
 * Carries a capture request from a caller to the bar and turns whatever comes back into one
 * result. A request is queued together with the sending half of an answer slot, and the caller
 * then waits on the other half under a deadline. Refusals by the queue, a dropped slot and a
 * missed deadline all become CaptureError values, so the caller has a single error type to handle.
 * The remaining functions word those errors and bound the screenshot scale.
 */
#include "core/capture/capture_request.hpp"

#include "core/runtime/timeout.hpp"
#include "core/text/quote.hpp"

namespace plivor::capture {

namespace {

constexpr std::int32_t invalid_params = -32602;
constexpr std::int32_t internal_error = -32603;

// Merges the lambdas into one callable so that std::visit picks a branch by type; an error kind
// without a branch does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string seconds_text(std::chrono::milliseconds d) {
  const auto ms = d.count() < 0 ? 0 : d.count();
  std::string text = std::to_string(ms / 1000);
  if (auto fraction = ms % 1000; fraction != 0) {
    // Adding 1000 keeps the leading zeros: 50 ms gives "1050", then "050", then "05", so the text
    // is "0.05s". The zero-stripping loop ends because the fraction is not 0 and so holds another
    // digit.
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + "s";
}

std::string capture_error_message(const CaptureError& error) {
  return std::visit(
      Overloaded{
          [](const CaptureError::NoSuchTarget& e) {
            std::string text = "unknown target `" + text::escaped(e.target) + "` \u2014 available: ";
            for (std::size_t i = 0; i < e.available.size(); ++i) text += (i ? ", " : "") + text::escaped(e.available[i]);
            return text;
          },
          [](const CaptureError::Failed& e) { return "the bar could not complete the request: " + e.reason; },
          [](const CaptureError::NotRunning&) { return std::string("the bar is not running or its window is gone"); },
          [](const CaptureError::TimedOut& e) { return "the bar did not answer within " + seconds_text(e.after); },
      },
      error.kind);
}

std::int32_t capture_error_code(const CaptureError& error) {
  return std::holds_alternative<CaptureError::NoSuchTarget>(error.kind) ? invalid_params : internal_error;
}

boost::asio::awaitable<std::optional<CaptureMessage>> CaptureReceiver::recv() {
  auto next = co_await queue_->recv();
  if (!next) co_return std::nullopt;
  co_return std::move(*next);
}

CaptureChannel open_capture_channel() {
  auto queue = std::make_shared<CaptureQueue>(kCaptureQueueCapacity);
  return {std::make_shared<const CaptureSenderEnd>(queue), CaptureReceiver(queue)};
}

// The temporary channel's receiver dies at the end of this expression and closes the queue that
// the returned sender still holds.
CaptureSender make_capture_channel() { return open_capture_channel().sender; }

namespace {

// Outside the coroutine: g++ 12 destroys locals of some coroutine frames twice.
std::expected<AnswerSlot::Receiver, CaptureError> send_request(const CaptureSender& sender, CaptureRequest request) {
  if (!sender) return std::unexpected(CaptureError::not_running());
  auto slot = AnswerSlot::create();
  CaptureMessage message{std::move(request), std::move(slot.first)};
  if (auto sent = sender->queue().offer(message); !sent) {
    if (sent.error() == runtime::QueueError::Full)
      return std::unexpected(CaptureError::failed("the capture queue is full; try again"));
    return std::unexpected(CaptureError::not_running());
  }
  return std::move(slot.second);
}

// Unwraps from the outside in: first the deadline, then a slot dropped without an answer. What is
// left is the bar's own result, which may itself be an error.
CaptureResult answer_of(std::expected<std::expected<CaptureResult, runtime::OneShotError>, runtime::TimedOut> outcome) {
  if (!outcome) return std::unexpected(CaptureError::timed_out(kCaptureDeadline));
  if (!*outcome) return std::unexpected(CaptureError::not_running());
  return std::move(**outcome);
}

}  // namespace

// The sender and the clock are held by reference, so both must outlive the awaitable.
boost::asio::awaitable<CaptureResult> request_bar_capture(const CaptureSender& sender, CaptureRequest request,
                                                          runtime::Clock& clock) {
  auto answer = send_request(sender, std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  const auto deadline = clock.now() + kCaptureDeadline;
  auto waiting = runtime::with_deadline(clock, deadline, answer->recv());
  auto outcome = co_await std::move(waiting);
  co_return answer_of(std::move(outcome));
}

std::uint8_t screenshot_scale(std::optional<std::uint64_t> asked) {
  if (!asked || *asked == 0) return 1;
  // Compared before narrowing: a plain cast would turn 256 into 0 and 1000 into 232.
  return *asked > kMaxCaptureScale ? kMaxCaptureScale : static_cast<std::uint8_t>(*asked);
}

}  // namespace plivor::capture
