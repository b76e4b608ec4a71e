// The control channel of one plugin: the supervisor sends, the plugin's run-loop task receives
// and lends the receiver to one step at a time. A closed channel (every sender gone) counts as
// Stop wherever it is read.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/rpc/queue.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/oneshot.hpp"

namespace plivor::plugins {

namespace control {
struct TileEvent {
  std::string tile_id;
  std::string action;
  std::optional<nlohmann::json> value;
  // Completed once the `event` notification is queued for the plugin; dropped when it is not.
  runtime::OneShot<std::monostate>::Sender ack;
};
struct SettingsChanged {
  nlohmann::json settings;
};
struct Stop {};
}  // namespace control

using PluginControl = std::variant<control::TileEvent, control::SettingsChanged, control::Stop>;
using ControlChannel = BoundedQueue<PluginControl>;
using ControlReceiver = ControlChannel::Receiver;
using ControlSender = ControlChannel::Sender;

inline constexpr std::size_t control_channel_capacity = 64;

// True when the whole duration passed, false on Stop or a closed channel. Tile events and
// settings changes that arrive meanwhile are dropped (a tile event's ack closes unanswered).
boost::asio::awaitable<bool> sleep_unless_stopped(runtime::Clock& clock, runtime::Clock::duration duration,
                                                  ControlReceiver& control);

// How a race of some work against a stop-aware deadline ended.
enum class RaceEnd { work, deadline, stopped };

// Runs `work` until it finishes, the duration passes or a Stop (or the channel's end) arrives,
// and cancels the rest. A Stop taken from the channel always wins, also when `work` finished in
// the same instant: the channel gives it out once, so a caller that dropped it would then wait
// for something that never comes. Tile events and settings changes are dropped as in
// sleep_unless_stopped.
boost::asio::awaitable<RaceEnd> race_unless_stopped(runtime::Clock& clock, runtime::Clock::duration duration,
                                                    ControlReceiver& control, boost::asio::awaitable<void> work);

}  // namespace plivor::plugins
