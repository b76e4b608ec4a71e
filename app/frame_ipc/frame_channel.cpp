/*
 * Builds the script for a channel message in layers: the payload expression, the runner call
 * around it, then the hand-over to the web view. JSON text is pasted in unchecked and unescaped,
 * so the body must already be a valid script expression.
 */
#include "app/frame_ipc/frame_channel.hpp"

#include "core/logging/log.hpp"

namespace plivor::app::frame_ipc {

std::string channel_payload_expression(const host::ChannelBody& body) {
  if (body.kind == host::ChannelBody::Kind::json) return body.data;
  std::string out = "new Uint8Array([";
  // A byte takes at most four characters, as in `255,`, and the closing `]).buffer` takes nine, so
  // the loop never has to reallocate.
  out.reserve(out.size() + body.data.size() * 4 + 9);
  for (std::size_t i = 0; i < body.data.size(); ++i) {
    if (i != 0) out += ',';
    // Without the cast, byte 0xff would print as -1 where char is signed.
    out += std::to_string(static_cast<unsigned char>(body.data[i]));
  }
  out += "]).buffer";
  return out;
}

std::string channel_delivery_script(std::string_view runner, std::uint32_t callback_id, std::size_t index,
                                    const host::ChannelBody& body) {
  std::string out(runner);
  out += "(" + std::to_string(callback_id) + ", {message:" + channel_payload_expression(body) +
         ",index:" + std::to_string(index) + "})";
  return out;
}

bool deliver_frame_channel_message(host::ChannelWebView& view, std::uint32_t callback_id, std::size_t index,
                                   const host::ChannelBody& body) {
  if (auto evaluated = view.evaluate(channel_delivery_script(view.callback_runner(), callback_id, index, body));
      !evaluated)
    logging::error(frame_ipc_target,
                   "a channel message to the web view was dropped; retry the action and inspect the web view error",
                   {{"error", evaluated.error()}});
  return true;
}

}  // namespace plivor::app::frame_ipc
