// The framing of a plugin's standard output: lines read from a real pipe, classified, answers
// routed to the pending requests (ids 1 to 4 wait), everything else handed on in order, and
// the end reported last.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <variant>

#include <boost/asio/this_coro.hpp>

#include "core/plugins/rpc/fuzz/pipe_feed.hpp"
#include "core/plugins/rpc/pending_table.hpp"
#include "core/plugins/rpc/transport.hpp"

namespace asio = boost::asio;

namespace {

using namespace plivor::plugins;

// A named coroutine: g++ 12 emits a coroutine lambda here twice.
asio::awaitable<void> frame_all(asio::posix::stream_descriptor pipe, std::shared_ptr<PendingTable> pending, bool& closed_last) {
  auto ex = co_await asio::this_coro::executor;
  auto ends = OutputChannel::make(ex, output_channel_capacity);
  asio::co_spawn(ex, read_plugin_stdout(std::move(pipe), std::move(pending), std::move(ends.senders[0])),
                 [](std::exception_ptr e) {
                   if (e) std::abort();
                 });
  ends.senders.clear();
  bool closed = false;
  while (auto item = co_await ends.receiver.receive()) {
    if (closed) std::abort();  // nothing after the end
    closed = std::holds_alternative<output::StdoutClosed>(*item);
  }
  closed_last = closed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto pending = std::make_shared<PendingTable>();
  for (std::uint64_t id = 1; id <= 4; ++id) pending->insert(id, plivor::runtime::Clock::time_point::max(), false);
  bool closed_last = false;
  fuzzing::feed_through_pipe(input, [&](asio::posix::stream_descriptor pipe) { return frame_all(std::move(pipe), pending, closed_last); });
  if (!closed_last) std::abort();
  return 0;
}
