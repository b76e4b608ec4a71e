// The standard error reader of one plugin run: non-blank lines and over-long-line notices
// become items of the run's output channel.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "core/plugins/rpc/transport.hpp"

namespace plivor::plugins {

boost::asio::awaitable<void> read_plugin_stderr(boost::asio::posix::stream_descriptor pipe, OutputChannel::Sender out);

}  // namespace plivor::plugins
