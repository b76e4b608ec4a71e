// Control messages taken while a session waited for its own answer, kept in order for it to
// handle afterwards. A Stop (or the channel's end) is remembered; a newer settings change
// replaces a kept one; past the channel's capacity tile events are dropped, which closes their
// ack unanswered.
//
// Threads: one task at a time.
#pragma once

#include <deque>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/runtime/control_channel.hpp"

namespace plivor::plugins {

struct ControlBacklog {
  std::deque<PluginControl> items;
  bool stop = false;

  void take(PluginControl message);
};

// Takes control messages into the backlog until a Stop or the channel's end; a cancelled wait
// is no Stop.
boost::asio::awaitable<void> watch_for_stop(ControlReceiver& control, ControlBacklog& backlog);

}  // namespace plivor::plugins
