// The exchange with a window's front end during a capture or a UI action: the table of
// requests that wait for the window's `bar_reply`, numbered from 0, the reply's decoding and
// the command that answers through it.
//
// Threads: any. The table's mutex is held for one table operation only, never across a wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/platform/geometry.hpp"
#include "core/capture/capture_request.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/oneshot.hpp"

namespace plivor::app::commands {
class Dispatcher;
}

namespace plivor::app::capture_port {

using plivor::capture::CaptureError;

inline constexpr std::string_view capture_target = "plivor::capture";
inline constexpr std::chrono::seconds bar_reply_deadline{5};

// A window's answer to "bar-capture" or "bar-ui-command".
struct BarReply {
  std::uint64_t id = 0;
  std::optional<platform::Rect> rect;  // CSS pixels of the answering window
  bool expanded = false;
  bool clipped = false;
  std::optional<std::string> error;  // "unknown-target", or a failure text
  std::vector<std::string> targets;
};

// An object (members by name, unknown ones ignored, absent ones defaulted) or an array of five
// or six values in the order above; the decoder's message otherwise.
std::expected<BarReply, std::string> decode_bar_reply(const nlohmann::json& value);

using ReplySlot = runtime::OneShot<BarReply>;

class CaptureState {
 public:
  struct Pending {
    std::uint64_t id = 0;
    ReplySlot::Receiver reply;
  };
  // The next id with its slot, entered in the table.
  Pending register_pending();
  // Removes the entry and drops its slot; an id not in the table is ignored.
  void forget(std::uint64_t id);
  // Hands the reply to its waiter; false when no entry had the id.
  bool deliver(BarReply reply);
  std::size_t pending_count() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, ReplySlot::Sender> pending_;
  std::atomic<std::uint64_t> next_id_{0};
};

// The reply within 5 s of the call; the deadline is TimedOut of 5 s and a closed slot
// NotRunning, both after the entry is forgotten.
boost::asio::awaitable<std::expected<BarReply, CaptureError>> await_bar_reply(CaptureState& state, std::uint64_t id,
                                                                              ReplySlot::Receiver reply,
                                                                              runtime::Clock& clock);
// "unknown-target" is NoSuchTarget with the target asked for and the reply's targets; any
// other text is Failed with it.
CaptureError capture_error_from_reply(const std::string& error, const std::string& target,
                                      const std::vector<std::string>& targets);

// Binds `bar_reply`: decodes `reply` and hands it to its waiter; answers null whether or not
// the id was pending.
void bind_capture_commands(commands::Dispatcher& dispatcher);

}  // namespace plivor::app::capture_port
