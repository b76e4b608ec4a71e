/*
 * Reads a plugin's stderr line by line until end of input, a read error or a failed send, and
 * passes each non-blank line or over-long-line notice on to the output channel.
 */
#include "core/plugins/rpc/stderr_capture.hpp"

#include "core/plugins/rpc/events.hpp"

namespace plivor::plugins {

boost::asio::awaitable<void> read_plugin_stderr(boost::asio::posix::stream_descriptor pipe, OutputChannel::Sender out) {
  LineReader reader(pipe);
  while (true) {
    LineRead r = co_await reader.read_line_capped();
    if (auto* e = std::get_if<line_read::Error>(&r)) {
      emit_event(EventLevel::debug, rpc_target, "plugin stderr read failed", {{"error", e->error.message()}});
      break;
    }
    if (std::holds_alternative<line_read::Eof>(r)) break;
    std::optional<PluginOutput> item;
    if (std::holds_alternative<line_read::Oversized>(r)) {
      item.emplace(output::Oversized{"stderr"});
    } else {
      auto& line = std::get<line_read::Line>(r).text;
      if (is_blank(line)) continue;
      item.emplace(output::StderrLine{std::move(line)});  // as read, not trimmed
    }
    // False means the channel no longer takes items, so reading on would have no purpose.
    const bool sent = co_await out.send(std::move(*item));
    if (!sent) break;
  }
}

}  // namespace plivor::plugins
