// The line transport of one plugin run: capped line reads over the child's pipes, message
// classification, the stdout reader that routes answers, and the stdin writer.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/rpc/queue.hpp"
#include "core/plugins/rpc/rpc_client.hpp"

namespace plivor::plugins {

inline constexpr std::size_t max_line_bytes = 1048576;
inline constexpr std::size_t read_buffer_bytes = 8192;
inline constexpr std::size_t output_channel_capacity = 64;

namespace output {
struct Request {
  std::string method;
  nlohmann::json params;
  nlohmann::json id;
};
struct Notification {
  std::string method;
  nlohmann::json params;
};
struct StdoutLine {
  std::string line;
};
struct StderrLine {
  std::string line;
};
struct Oversized {
  std::string stream;  // "stdout" or "stderr"
};
struct StdoutClosed {};
}  // namespace output

using PluginOutput = std::variant<output::Request, output::Notification, output::StdoutLine, output::StderrLine,
                                  output::Oversized, output::StdoutClosed>;
using OutputChannel = BoundedQueue<PluginOutput>;

namespace line_read {
struct Line {
  std::string text;
};
struct Oversized {};
struct Eof {};
struct Error {
  boost::system::error_code error;
};
}  // namespace line_read
using LineRead = std::variant<line_read::Line, line_read::Oversized, line_read::Eof, line_read::Error>;

// A buffered reader over a pipe with the line cap; one per stream, reused for every line.
class LineReader {
 public:
  explicit LineReader(boost::asio::posix::stream_descriptor& pipe) : pipe_(pipe) {}
  boost::asio::awaitable<LineRead> read_line_capped();

 private:
  LineRead finish_line();
  boost::asio::posix::stream_descriptor& pipe_;
  std::vector<char> buffer_ = std::vector<char>(read_buffer_bytes, 0);
  std::size_t begin_ = 0, end_ = 0;
  std::string line_;
  bool overflow_ = false;
};

// What one stdout line is.
namespace message {
struct Response {
  std::uint64_t id;
  RpcResult result;
};
struct None {};
}  // namespace message
using IncomingMessage = std::variant<output::Request, output::Notification, message::Response, message::None>;
IncomingMessage classify_line(std::string_view line);

bool is_blank(std::string_view line);

boost::asio::awaitable<void> read_plugin_stdout(boost::asio::posix::stream_descriptor pipe,
                                                std::shared_ptr<PendingTable> pending, OutputChannel::Sender out);
// The most lines, and about the most bytes, one write of the stdin writer takes from its queue.
inline constexpr std::size_t stdin_batch_lines = 32;
inline constexpr std::size_t stdin_batch_bytes = 64 * 1024;
// `progress`, when given, counts the lines written whole.
boost::asio::awaitable<void> write_plugin_stdin(boost::asio::posix::stream_descriptor pipe,
                                                StdinQueue::Receiver lines,
                                                std::shared_ptr<StdinProgress> progress = nullptr);

}  // namespace plivor::plugins
