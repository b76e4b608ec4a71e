/*
 * Ends connections in an orderly way: one coroutine half-closes and drains a socket whose answer
 * is written, the other writes a 503 first and then hands its stream to the former. Refusals are
 * counted in the shared table for as long as such an answer, including its drain, is under way.
 */
#include "core/local_server/closing.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>

namespace plivor::local_server {

namespace net = boost::asio;
namespace beast = boost::beast;

namespace {

// Errors come back as a value beside the byte count instead of being thrown; the catch blocks are
// left for an abort.
constexpr auto kAwait = net::as_tuple(net::use_awaitable);

}  // namespace

net::awaitable<void> close_after_answer(beast::tcp_stream& stream, std::chrono::milliseconds linger) {
  boost::system::error_code ignored;
  auto& socket = stream.socket();
  socket.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  std::array<char, 16384> sink;
  // Set once, before the loop, so a peer that keeps sending small pieces cannot extend the wait.
  stream.expires_after(linger);
  try {
    for (;;) {
      auto [ec, n] = co_await stream.async_read_some(net::buffer(sink), kAwait);
      // The peer's close, the deadline and a broken connection all end up here.
      if (ec) break;
    }
  } catch (...) {
    // aborted: the socket closes below all the same
  }
  socket.close(ignored);
}

net::awaitable<void> answer_unavailable(net::ip::tcp::socket socket, std::string body,
                                        std::shared_ptr<ConnectionTable> table, std::chrono::milliseconds linger,
                                        bool taken) {
  if (!taken && !table->begin_refusal()) co_return;  // the socket closes with this frame
  // Lives in the coroutine's frame, so the refusal is given back on each way out, after the drain
  // too. Without it, lost counts would use up the table's share of refusals.
  struct Release {
    ConnectionTable& table;
    ~Release() { table.end_refusal(); }
  } release{*table};
  std::string answer = "HTTP/1.1 503 Service Unavailable\r\n";
  if (!body.empty()) answer += "Content-Type: text/plain; charset=utf-8\r\n";
  answer += "Content-Length: " + std::to_string(body.size()) + "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + body;
  beast::tcp_stream stream(std::move(socket));
  // Bounds the write alone; the drain sets its own deadline, so at 2000 ms the two can take about
  // 4 seconds together.
  stream.expires_after(linger);
  try {
    auto [ec, n] = co_await net::async_write(stream, net::buffer(answer), kAwait);
    if (ec) co_return;
  } catch (...) {
    co_return;
  }
  co_await close_after_answer(stream, linger);
}

}  // namespace plivor::local_server
