/*
 * Sends the bar's windows a capture request and turns the answer into tool content. Both
 * coroutines build a request, await request_bar_capture and pass the outcome to their own answer
 * function, which first maps a capture error, then checks that the answer is of the kind asked
 * for. Success ends in content_of, which wraps the items in the result object.
 */
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/mcp/bar_tools/bar_tools.hpp"
#include "core/plugins/manifest/icon.hpp"

namespace plivor::mcp {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
  return text;
}

ContentResult content_of(nlohmann::json items) {
  // `items` must already be a JSON array, since it becomes the "content" member as it stands.
  return ContentResult{{{"content", std::move(items)}, {"isError", false}, {"resultType", "complete"}}};
}

nlohmann::json text_item(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

RpcError error_of(const capture::CaptureError& error) {
  return RpcError{capture::capture_error_code(error), capture::capture_error_message(error), {}};
}

std::expected<ContentResult, RpcError> ui_state_answer(capture::CaptureResult answer) {
  if (!answer) return std::unexpected(error_of(answer.error()));
  const auto* applied = std::get_if<capture::CaptureAnswer::UiState>(&answer->kind);
  // std::get_if gives null when the variant holds another kind, so a mismatched answer becomes an
  // internal error instead of a null dereference.
  if (!applied) return std::unexpected(RpcError{kInternalError, "the bar answered a ui state request with something else", {}});
  return content_of(nlohmann::json::array({text_item("applied. screenshot targets now available: " + joined(applied->targets))}));
}

std::string shot_notes(const std::string& target, const capture::CapturedShot& shot) {
  const auto& r = shot.css_rect;
  std::string notes = "target: " + target;
  notes += "\ncss rect: " + std::to_string(r.width) + "x" + std::to_string(r.height) + " at (" + std::to_string(r.x) +
           ", " + std::to_string(r.y) + ")";
  notes += "\npng: " + std::to_string(shot.png_width) + "x" + std::to_string(shot.png_height);
  // Expanded content that reached past the window is not shown in full: the cut says so instead.
  if (shot.expanded && !shot.cut)
    notes += "\nnote: scrollable content was expanded for this shot, so it shows the full content, not the scrolled-in-view part";
  // A cut subject gets this warning in place of the expansion note above, while the clipping
  // warning below is independent and can appear together with either.
  if (shot.cut)
    notes += "\nwarning: the subject reaches past the edge of its window, so the picture shows only the part inside "
             "the window and is smaller than the css rect";
  if (shot.clipped)
    notes += "\nwarning: something in this subject still clips its content, so the picture is incomplete \u2014 a fixed "
             "height on a scroll container will do that";
  notes += "\navailable targets: " + joined(shot.targets);
  return notes;
}

std::expected<ContentResult, RpcError> screenshot_answer(const std::string& target, capture::CaptureResult answer) {
  if (!answer) return std::unexpected(error_of(answer.error()));
  const auto* shot = std::get_if<capture::CapturedShot>(&answer->kind);
  if (!shot) return std::unexpected(RpcError{kInternalError, "the bar answered a screenshot request with something else", {}});
  // JSON strings cannot carry raw PNG bytes, hence the base64 text. The image comes first in the
  // content and its notes second.
  nlohmann::json image = {{"type", "image"}, {"data", plugins::base64_encode(shot->png)}, {"mimeType", "image/png"}};
  return content_of(nlohmann::json::array({std::move(image), text_item(shot_notes(target, *shot))}));
}

}  // namespace

// The sender and parameters are taken by value so that they live in the coroutine frame across the
// suspension. The clock is only referenced and must outlive the call.
boost::asio::awaitable<std::expected<ContentResult, RpcError>> bar_ui_state(capture::CaptureSender sender,
                                                                            BarUiStateParams params,
                                                                            runtime::Clock& clock) {
  // Checked before anything is sent, so a flyout request without a tile never reaches the bar. A
  // present but empty id counts as missing; other actions pass their id on unchecked.
  if (params.action == capture::UiAction::open_flyout && (!params.tile_id || params.tile_id->empty())) {
    co_return std::unexpected(
        RpcError{kInvalidParams, "open_flyout needs a tileId \u2014 take one from bar_get_state", {}});
  }
  capture::CaptureRequest request{
      capture::CaptureRequest::UiState{params.action, std::move(params.tile_id), std::move(params.group)}};
  auto asking = capture::request_bar_capture(sender, std::move(request), clock);
  auto answer = co_await std::move(asking);
  co_return ui_state_answer(std::move(answer));
}

boost::asio::awaitable<std::expected<ContentResult, RpcError>> bar_screenshot(capture::CaptureSender sender,
                                                                              BarScreenshotParams params,
                                                                              runtime::Clock& clock) {
  std::optional<std::uint64_t> asked;
  // An absent scale stays absent, which leaves the choice to screenshot_scale.
  if (params.scale) asked = *params.scale;
  // This copy is needed twice, in the request and again in the notes after the await, so the
  // request takes a copy of it and not the string itself.
  const std::string target = params.target.value_or("bar");
  capture::CaptureRequest request{capture::CaptureRequest::Screenshot{target, capture::screenshot_scale(asked)}};
  auto asking = capture::request_bar_capture(sender, std::move(request), clock);
  auto answer = co_await std::move(asking);
  co_return screenshot_answer(target, std::move(answer));
}

}  // namespace plivor::mcp
