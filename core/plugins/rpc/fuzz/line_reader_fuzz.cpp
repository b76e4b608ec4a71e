// The capped line reader over a real pipe: one item per line feed (and one for a last line
// without it), none holding a line feed, an oversized line reported once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "core/plugins/rpc/fuzz/pipe_feed.hpp"
#include "core/plugins/rpc/transport.hpp"

namespace asio = boost::asio;

namespace {

// A named coroutine: g++ 12 emits a coroutine lambda here twice.
asio::awaitable<void> read_all(asio::posix::stream_descriptor pipe, std::size_t& items) {
  using namespace plivor::plugins;
  LineReader reader(pipe);
  for (;;) {
    LineRead r = co_await reader.read_line_capped();
    if (std::holds_alternative<line_read::Eof>(r)) break;
    if (std::holds_alternative<line_read::Error>(r)) std::abort();
    if (auto* line = std::get_if<line_read::Line>(&r); line && line->text.find('\n') != std::string::npos) std::abort();
    ++items;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t expected =
      static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + (!input.empty() && input.back() != '\n');
  std::size_t items = 0;
  plivor::plugins::fuzzing::feed_through_pipe(input, [&](asio::posix::stream_descriptor pipe) { return read_all(std::move(pipe), items); });
  if (items != expected) std::abort();
  return 0;
}
