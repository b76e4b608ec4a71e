// Frame channel delivery: every channel message of every web view reaches its page as one
// evaluated script that calls the page's callback runner with the callback id and
// {message, index}. Stateless; called by the host on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/host/channel.hpp"

namespace plivor::app::frame_ipc {

inline constexpr std::string_view frame_ipc_target = "plivor::frame_ipc";

// The message as a script expression: JSON text as it is; raw bytes as
// "new Uint8Array([0,7,255]).buffer".
std::string channel_payload_expression(const host::ChannelBody& body);

// "<runner>(<id>, {message:<payload>,index:<index>})".
std::string channel_delivery_script(std::string_view runner, std::uint32_t callback_id, std::size_t index,
                                    const host::ChannelBody& body);

// Hands the script to the web view without waiting; a refused evaluation is logged at error with
// the web view's text in `error` and the message is lost. Always true: handled.
bool deliver_frame_channel_message(host::ChannelWebView& view, std::uint32_t callback_id, std::size_t index,
                                   const host::ChannelBody& body);

}  // namespace plivor::app::frame_ipc
