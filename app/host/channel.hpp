// Channels from the back end to a page: the page registers a callback under a numeric id
// (`registerCallback` of the bridge), and the back end sends that channel messages with a running
// index. The host delivers each message one way only: through the channel delivery the
// application installs (HostConfig::channel_delivery).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace plivor::app::host {

// A message body: JSON text, or raw bytes that the page receives as an ArrayBuffer.
struct ChannelBody {
  enum class Kind { json, raw };
  Kind kind = Kind::json;
  std::string data;

  static ChannelBody json(std::string text) { return {Kind::json, std::move(text)}; }
  static ChannelBody raw(std::string bytes) { return {Kind::raw, std::move(bytes)}; }
};

// The target web view as a delivery sees it. Main thread.
class ChannelWebView {
 public:
  virtual ~ChannelWebView() = default;
  virtual const std::string& label() const = 0;
  // The page's callback runner: an expression that, applied to (id, {message, index}), runs the
  // callback registered under that id. It carries the page's delivery key, so only the host can
  // reach the runner.
  virtual std::string callback_runner() const = 0;
  // Hands the script to the web view without waiting for it to run; the error when the web view
  // refuses it (it is gone).
  virtual std::expected<void, std::string> evaluate(const std::string& script) = 0;
};

// Delivers one message; true when it was handled, so the host never delivers it another way.
using ChannelDelivery =
    std::function<bool(ChannelWebView& view, std::uint32_t callback_id, std::size_t index, const ChannelBody& body)>;

// The runner expression for a page whose delivery key is `delivery_key`.
std::string channel_callback_runner(std::string_view delivery_key);

}  // namespace plivor::app::host
