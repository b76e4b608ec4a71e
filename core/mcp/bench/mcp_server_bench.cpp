// Requests per second and median latency of `ping` and `tools/list` on one keep-alive MCP
// session, beside a bare Beast server on the same runtime that answers every request with a
// body of the same size, in the same run. Goal: the MCP median at most twice the bare one.
//
//   mcp_server_bench [requests per case, default 4000]
// The tool list holds the catalogue's definitions, repeated up to 37 tools.
#include "core/mcp/catalogue/catalogue.hpp"
#include "core/mcp/http_endpoint.hpp"
#include "core/mcp/tool_schema.hpp"
#include "core/runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace plivor;

// Length of the published list. The catalogue's definitions are cycled to fill it, so the
// tools/list answer keeps this many entries however many definitions there are.
constexpr std::size_t kTools = 37;

// Gives the server real tool definitions but one shared route that answers every call with an
// internal error. That is enough here, because ping and tools/list never run a tool.
mcp::McpServer bench_server() {
  auto defs = mcp::catalogue_tool_definitions();
  mcp::ToolRouter tools;
  mcp::ToolRoute never = [](mcp::ToolCallContext) -> net::awaitable<mcp::CallOutcome> {
    co_return std::unexpected(mcp::RpcError{mcp::kInternalError, "not in the benchmark", {}});
  };
  for (std::size_t i = 0; i < kTools; ++i) {
    // Cycles through the definitions: with 5 of them, tools 0, 5 and 10 share the first. With an
    // empty catalogue a placeholder takes their place, which also avoids a modulo by zero.
    mcp::ToolDefinition def = defs.empty() ? mcp::tool_definition("tool", "A tool.", mcp::empty_object_schema(), nullptr)
                                           : defs[i % defs.size()];
    // The index makes each copy's name distinct, so one definition repeated at 0 and 5 ends in _0
    // and _5.
    def.name += "_" + std::to_string(i);
    tools.add(std::move(def), never);
  }
  return mcp::McpServer::create_with_routers("/nonexistent", nullptr, nullptr, {}, nullptr, capture::make_capture_channel(),
                                             std::move(tools), mcp::PromptRouter{});
}

// One keep-alive connection, one request at a time. The bare server reads the size of the
// answer it is to send from the target; the MCP endpoint ignores what follows /mcp/.
class Client {
 public:
  // Connects at once and blocks until done; a refused connection throws. The server must therefore
  // be listening before a client is built.
  explicit Client(std::uint16_t port) : socket_(io_) { socket_.connect({net::ip::address_v4::loopback(), port}); }
  // For 512 the target becomes /mcp/512. It has to be called before the first send to the bare
  // server, which skips the five characters of /mcp/ and cannot do so with the default target.
  void set_size(std::size_t size) { target_ = "/mcp/" + std::to_string(size); }

  // Blocks until the whole answer is read, so requests never overlap on the connection. An empty
  // session leaves the header out, as the initialize request needs, because no session exists yet.
  http::response<http::string_body> send(const std::string& body, const std::string& session) {
    http::request<http::string_body> req{http::verb::post, target_, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::accept, "application/json, text/event-stream");
    req.set(http::field::content_type, "application/json");
    if (!session.empty()) req.set("Mcp-Session-Id", session);
    req.body() = body;
    // Derives Content-Length from the body, so it has to come after the body is set.
    req.prepare_payload();
    http::write(socket_, req);
    http::response<http::string_body> res;
    http::read(socket_, buffer_, res);
    return res;
  }

 private:
  // Declared before the socket, which is built from it and has to be destroyed first.
  net::io_context io_;
  tcp::socket socket_;
  // Kept across calls, because a read may take in bytes past the end of one message that belong to
  // the next.
  beast::flat_buffer buffer_;
  std::string target_ = "/mcp";
};

struct Stats {
  double rps;
  double median_us;
  double p99_us;
};

// Returns one latency in microseconds per request and adds the wall time of the whole batch to
// `seconds`. An answer other than 200 ends the process, so failed requests never enter the
// figures.
std::vector<double> timed(Client& client, const std::string& body, const std::string& session, std::size_t count,
                          double& seconds) {
  std::vector<double> us;
  // Reserved before the clock starts, so that no reallocation falls inside the measured time.
  us.reserve(count);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    const auto t = Clock::now();
    auto res = client.send(body, session);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    if (res.result() != http::status::ok) {
      std::fprintf(stderr, "unexpected status %u: %s\n", res.result_int(), res.body().c_str());
      std::exit(1);
    }
  }
  // Added rather than assigned: the caller passes the same total for every round.
  seconds += std::chrono::duration<double>(Clock::now() - start).count();
  return us;
}

// Takes the samples by value because it sorts them. With 4000 samples the median is element 2000
// and the 99th percentile element 3960. There must be at least one sample.
Stats stats(std::vector<double> us, double seconds) {
  std::sort(us.begin(), us.end());
  return {static_cast<double>(us.size()) / seconds, us[us.size() / 2], us[us.size() * 99 / 100]};
}

// Both servers in alternating rounds, so a busy moment of the machine falls on both alike.
std::pair<Stats, Stats> measure(Client& mcp, Client& bare, const std::string& body, const std::string& session,
                                std::size_t count) {
  // The default of 4000 gives 200 requests per server and round. The division rounds down, so 4010
  // also sends 200 per round.
  constexpr std::size_t kRounds = 20;
  // Unmeasured requests first, so that the cost of a cold start stays out of the samples.
  for (int i = 0; i < 50; ++i) {
    mcp.send(body, session);
    bare.send(body, session);
  }
  std::vector<double> a, b;
  // Separate totals: each grows only while its own server is being timed, so the rate of one does
  // not include the other's rounds.
  double sa = 0, sb = 0;
  for (std::size_t r = 0; r < kRounds; ++r) {
    auto x = timed(mcp, body, session, count / kRounds, sa);
    auto y = timed(bare, body, session, count / kRounds, sb);
    a.insert(a.end(), x.begin(), x.end());
    b.insert(b.end(), y.begin(), y.end());
  }
  return {stats(std::move(a), sa), stats(std::move(b), sb)};
}

// The bare server: reads a request and answers a body of the size asked for by the target.
net::awaitable<void> echo_connection(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  try {
    // Has no exit of its own: when the client closes the connection the read throws, and the
    // handler below ends the coroutine.
    for (;;) {
      http::request<http::string_body> req;
      co_await http::async_read(stream, buffer, req, net::use_awaitable);
      http::response<http::string_body> res{http::status::ok, req.version()};
      res.set(http::field::content_type, "text/event-stream");
      // Cuts off /mcp/ and parses the rest, so /mcp/512 yields 512 bytes. A target shorter than
      // five characters throws and ends the connection.
      res.body() = std::string(std::strtoul(std::string(req.target().substr(5)).c_str(), nullptr, 10), 'x');
      res.keep_alive(true);
      res.prepare_payload();
      co_await http::async_write(stream, res, net::use_awaitable);
    }
  } catch (const std::exception&) {
  }
}

// Holds the acceptor by reference, so the acceptor has to outlive this loop. Every connection gets
// a strand of its own and runs detached, which lets the loop accept the next one at once.
net::awaitable<void> echo_accept(tcp::acceptor& acceptor) {
  for (;;) {
    tcp::socket socket(net::make_strand(acceptor.get_executor()));
    co_await acceptor.async_accept(socket, net::use_awaitable);
    net::co_spawn(socket.get_executor(), echo_connection(std::move(socket)), net::detached);
  }
}

}  // namespace

// Exits with 0 when the goal is met, 1 when the endpoint cannot be bound or a timed request fails,
// and 3 when the goal is missed.
int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4000;
  runtime::Runtime rt({2, 1});
  mcp::EndpointOptions options;
  // Port 0 lets the system pick a free port; the client reads the chosen one back from the
  // endpoint.
  options.port = 0;
  auto endpoint = mcp::McpEndpoint::bind(rt.executor(), bench_server(), options);
  if (!endpoint) {
    std::fprintf(stderr, "%s\n", endpoint.error().text().c_str());
    return 1;
  }
  runtime::CancellationToken shutdown;
  auto serving = rt.spawn((*endpoint)->serve(shutdown));

  tcp::acceptor echo(rt.executor(), {net::ip::address_v4::loopback(), 0});
  auto echoing = rt.spawn(echo_accept(echo));

  Client mcp_client((*endpoint)->local_endpoint().port());
  // The handshake comes first: the answer to initialize carries the session id that all later
  // requests send back, and the initialized notification completes it.
  auto init = mcp_client.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                              R"("capabilities":{},"clientInfo":{"name":"bench","version":"0"}}})",
                              "");
  const std::string session(init["Mcp-Session-Id"]);
  mcp_client.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", session);
  Client echo_client(echo.local_endpoint().port());

  std::printf("%-12s %10s %12s %12s %10s %12s %12s %8s\n", "request", "bytes", "mcp req/s", "mcp med us", "mcp p99",
              "bare req/s", "bare med us", "ratio");
  bool met = true;
  for (const char* method : {"ping", "tools/list"}) {
    const std::string body = std::string(R"({"jsonrpc":"2.0","id":7,"method":")") + method + R"(","params":{}})";
    // One unmeasured request finds the size of this method's answer, which the bare server is then
    // told to match.
    const std::size_t size = mcp_client.send(body, session).body().size();
    echo_client.set_size(size);
    auto [m, b] = measure(mcp_client, echo_client, body, session, count);
    const double ratio = m.median_us / b.median_us;
    // Medians of 90 and 50 us give 1.8 and pass. One method above 2.0 makes the whole run miss,
    // whatever the other does.
    met = met && ratio <= 2.0;
    std::printf("%-12s %10zu %12.0f %12.1f %10.1f %12.0f %12.1f %8.2f\n", method, size, m.rps, m.median_us, m.p99_us, b.rps,
                b.median_us, ratio);
  }
  std::printf("goal (median at most 2x the bare server's): %s\n", met ? "met" : "missed");
  // The endpoint is cancelled and waited for while the runtime still runs. The accept loop never
  // returns by itself and is aborted before the runtime stops.
  shutdown.cancel();
  serving.wait();
  echoing.abort();
  rt.stop();
  return met ? 0 : 3;
}
