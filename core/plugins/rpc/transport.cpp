/*
 * Moves newline-delimited JSON between the host and one plugin process over its pipes. On the way
 * in, a reader cuts stdout into capped lines, each line is classified, and answers go to the
 * pending table while requests, notifications and plain text go to the output channel. On the way
 * out, queued lines are gathered into batches and written to stdin. Both loops are coroutines that
 * run until their pipe or their queue ends.
 */
#include "core/plugins/rpc/transport.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/plugins/rpc/events.hpp"
#include "core/plugins/manifest/strict_json.hpp"
#include "core/text/unicode.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
using nlohmann::json;

bool is_blank(std::string_view line) { return ::plivor::text::is_blank(line); }

// Overflow is checked first, so a line cut at the cap, perhaps in the middle of a character, is
// never handed on as text.
LineRead LineReader::finish_line() {
  if (overflow_) return line_read::Oversized{};
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  // The text is copied out, not moved, so line_ stays with the reader for the next call.
  if (detail::is_valid_utf8(line_)) return line_read::Line{line_};
  return line_read::Line{detail::repair_utf8(line_)};
}

// Bytes read past a newline stay in buffer_ between begin_ and end_, and the next call starts with
// them before it touches the pipe.
asio::awaitable<LineRead> LineReader::read_line_capped() {
  line_.clear();
  overflow_ = false;
  while (true) {
    if (begin_ == end_) {
      auto [ec, n] = co_await pipe_.async_read_some(asio::buffer(buffer_), asio::as_tuple(asio::use_awaitable));
      begin_ = 0;
      end_ = n;
      // A last line without a newline is still delivered; the call after it finds nothing held and
      // reports Eof.
      if (ec == asio::error::eof || (!ec && n == 0)) {
        if (line_.empty() && !overflow_) co_return line_read::Eof{};
        co_return finish_line();
      }
      if (ec) co_return line_read::Error{ec};
    }
    const char* start = buffer_.data() + begin_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    std::size_t n = nl ? static_cast<std::size_t>(nl - start) : end_ - begin_;
    if (!overflow_) {
      // With 1048570 bytes held, room is 6: a 10-byte piece adds 6 and sets overflow_. A line of
      // exactly 1048576 bytes still fits, counting a trailing '\r'.
      std::size_t room = line_.size() >= max_line_bytes ? 0 : max_line_bytes - line_.size();
      line_.append(start, std::min(room, n));
      if (room < n) overflow_ = true;
    }
    // This advances even after an overflow, so the rest of a long line is consumed and the next
    // read starts on a fresh line.
    begin_ += n + (nl ? 1 : 0);
    if (nl) co_return finish_line();
  }
}

// A string "method" decides first, so an object holding both a method and a result is a request or
// notification, not a response.
IncomingMessage classify_line(std::string_view line) {
  auto parsed = detail::parse_json(line);
  if (!parsed || !parsed->is_object()) return message::None{};
  const json& obj = *parsed;
  auto version = obj.find("jsonrpc");
  if (version == obj.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0")
    return message::None{};
  auto method = obj.find("method");
  if (method != obj.end() && method->is_string()) {
    auto params = obj.find("params");
    json p = params == obj.end() ? json::object() : *params;
    auto id = obj.find("id");
    // The id is kept as raw JSON of whatever type the plugin chose; a missing or null id makes the
    // message a notification.
    if (id != obj.end() && !id->is_null()) return output::Request{method->get<std::string>(), std::move(p), *id};
    return output::Notification{method->get<std::string>(), std::move(p)};
  }
  auto id = obj.find("id");
  // Only a non-negative integer id can name a host call: 7 passes, while "7", -7 and 7.0 yield
  // None.
  if (id == obj.end() || !id->is_number_unsigned()) return message::None{};
  const auto n = id->get<std::uint64_t>();
  if (auto error = obj.find("error"); error != obj.end())
    return message::Response{n, std::unexpected(RpcError{RpcError::Kind::remote, parse_rpc_error_object(*error)})};
  if (auto result = obj.find("result"); result != obj.end()) return message::Response{n, *result};
  return message::None{};
}

// Awaiting each send means stdout is not read further while the output channel holds the task
// back.
asio::awaitable<void> read_plugin_stdout(asio::posix::stream_descriptor pipe, std::shared_ptr<PendingTable> pending,
                                         OutputChannel::Sender out) {
  LineReader reader(pipe);
  while (true) {
    LineRead r = co_await reader.read_line_capped();
    if (auto* e = std::get_if<line_read::Error>(&r)) {
      emit_event(EventLevel::debug, rpc_target, "plugin stdout read failed", {{"error", e->error.message()}});
      break;
    }
    if (std::holds_alternative<line_read::Eof>(r)) break;
    if (std::holds_alternative<line_read::Oversized>(r)) {
      PluginOutput item = output::Oversized{"stdout"};
      const bool sent = co_await out.send(std::move(item));
      if (!sent) break;
      continue;
    }
    std::string& line = std::get<line_read::Line>(r).text;
    if (is_blank(line)) continue;
    IncomingMessage m = classify_line(line);
    // Items are built as named values: g++ 12 mishandles temporaries inside co_await expressions.
    std::optional<PluginOutput> item;
    if (auto* req = std::get_if<output::Request>(&m)) {
      item.emplace(std::move(*req));
    } else if (auto* note = std::get_if<output::Notification>(&m)) {
      item.emplace(std::move(*note));
    } else if (auto* resp = std::get_if<message::Response>(&m)) {
      // An answer leaves item empty, so it reaches its waiting caller without passing through the
      // output channel.
      if (!pending->complete(resp->id, std::move(resp->result)))
        emit_event(EventLevel::debug, rpc_target, "plugin answered an unknown request id", {{"id", resp->id}});
    } else {
      item.emplace(output::StdoutLine{std::move(line)});
    }
    if (item) {
      const bool sent = co_await out.send(std::move(*item));
      if (!sent) break;
    }
  }
  // Every way out of the loop comes here. The pending calls are closed before the send, which may
  // have to wait, so they don't depend on the channel being drained.
  pending->close_all();
  PluginOutput closed = output::StdoutClosed{};
  co_await out.send(std::move(closed));  // a closed channel is fine here
}

asio::awaitable<void> write_plugin_stdin(asio::posix::stream_descriptor pipe, StdinQueue::Receiver lines,
                                         std::shared_ptr<StdinProgress> progress) {
  boost::system::error_code mode_error;
  pipe.non_blocking(true, mode_error);
  static constexpr char newline = '\n';
  std::vector<std::string> batch;
  std::vector<asio::const_buffer> bytes;
  while (true) {
    auto line = co_await lines.receive();
    if (!line) break;
    // Lines queued together (a provider tick's kinds, an answer and a notification) go in one
    // write, so the plugin is woken once for them.
    batch.clear();
    batch.push_back(std::move(*line));
    std::size_t total = batch.back().size() + 1;
    std::optional<std::string> more;
    // The byte limit is tested before a line is taken, so a batch can pass it by one line: at
    // 65000 bytes another line of any length still joins.
    while (batch.size() < stdin_batch_lines && total < stdin_batch_bytes && lines.try_receive(more)) {
      total += more->size() + 1;
      batch.push_back(std::move(*more));
    }
    bytes.clear();
    // Buffers are built only once the batch is complete, because growing the vector could move the
    // strings they point into.
    for (const auto& l : batch) {
      bytes.push_back(asio::buffer(l));
      bytes.push_back(asio::buffer(&newline, 1));
    }
    // A pipe with room takes the lines at once: only a full pipe costs a wait in the reactor.
    boost::system::error_code ec;
    std::size_t n = pipe.write_some(bytes, ec);
    // A full pipe is no failure here: n of 0 sends the whole batch through the waiting write
    // below.
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      ec = {};
      n = 0;
    }
    if (!ec && n < total) {
      std::string rest;
      rest.reserve(total - n);
      // Finds the first unwritten byte. For "ab" and "cd", total is 6 with newlines; if n is 4,
      // skip falls to 2, then 1, and rest becomes "d" plus its newline.
      std::size_t skip = n;
      for (const auto& b : bytes) {
        const auto* data = static_cast<const char*>(b.data());
        if (skip >= b.size()) {
          skip -= b.size();
          continue;
        }
        rest.append(data + skip, b.size() - skip);
        skip = 0;
      }
      auto [wec, wn] = co_await asio::async_write(pipe, asio::buffer(rest), asio::as_tuple(asio::use_awaitable));
      ec = wec;
      n += wn;
    }
    if (!ec && n != total) ec = asio::error::broken_pipe;
    if (ec) {
      emit_event(EventLevel::debug, rpc_target, "plugin stdin write failed; stopping writer", {{"error", ec.message()}});
      break;
    }
    // Counted per batch after all its bytes are written; a batch that fails midway adds nothing.
    if (progress) progress->lines_written.fetch_add(batch.size());
  }
  lines.close();
  boost::system::error_code ignored;
  pipe.close(ignored);
}

}  // namespace plivor::plugins
