// The endpoint over a real loopback socket with a fake owner lookup: another user's connection
// and a failed lookup are closed before a byte is read, one warning per uid; who makes room at
// the connection bound; and the session times: idle expiry, the start wait of sessions without
// `initialize`, a request in flight.
#include "core/mcp/http_endpoint.hpp"
#include "core/local_server/connection_table.hpp"
#include "core/mcp/start.hpp"
#include "core/mcp/tests/test_tools.hpp"

#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace plivor::mcp {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

class FakeOwners final : public local_server::PeerOwnerLookup {
 public:
  std::atomic<int> answer{1000};  // a uid, or -1 for a failed lookup
  mutable std::atomic<int> asked{0};
  std::expected<uid_t, std::error_code> owner_of(const tcp::endpoint& local, const tcp::endpoint& remote) const override {
    ++asked;
    EXPECT_TRUE(local.address().is_loopback());
    EXPECT_NE(local.port(), remote.port());
    if (answer < 0) return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return static_cast<uid_t>(answer.load());
  }
};

// Blocking reads that give up after 10 s instead of hanging the test.
void read_timeout(tcp::socket& socket) {
  timeval limit{10, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// What the server sends back to one request before it closes or answers.
std::string first_answer(std::uint16_t port, std::string_view request) {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect({net::ip::address_v4::loopback(), port});
  read_timeout(socket);
  net::write(socket, net::buffer(request));
  std::string out;
  boost::system::error_code ec;
  char buffer[4096];
  while (out.find("\r\n\r\n") == std::string::npos) {
    std::size_t n = socket.read_some(net::buffer(buffer), ec);
    if (ec) break;
    out.append(buffer, n);
  }
  return out;
}

// An endpoint on a free port of its own runtime, served until the fixture goes.
struct Serving {
  runtime::Runtime rt{{2, 1}};
  std::shared_ptr<McpEndpoint> endpoint;
  runtime::CancellationToken shutdown;
  std::optional<runtime::TaskHandle<void>> task;

  explicit Serving(EndpointOptions options) {
    options.port = 0;
    auto bound = McpEndpoint::bind(rt.executor(), testing::test_server(), options);
    if (!bound) throw std::runtime_error(bound.error().text());
    endpoint = *bound;
    task = rt.spawn(endpoint->serve(shutdown));
  }
  ~Serving() {
    shutdown.cancel();
    task->wait();
  }
  std::uint16_t port() const { return endpoint->local_endpoint().port(); }
};

// The head of the answer to an `initialize`, which carries the new session's id.
std::string initialize(std::uint16_t port) {
  const std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})";
  return first_answer(port, "POST /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: application/json, text/event-stream\r\n"
                            "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(init.size()) + "\r\n\r\n" + init);
}

TEST(EndpointPeers, OnlyTheOwnersConnectionsAreRead) {
  logging::ScopedCapture capture;
  runtime::Runtime rt({2, 1});
  auto owners = std::make_shared<FakeOwners>();
  EndpointOptions options;
  options.port = 0;
  options.peers = owners;
  options.owner = 1000;
  auto endpoint = McpEndpoint::bind(rt.executor(), testing::test_server(), options);
  ASSERT_TRUE(endpoint.has_value());
  runtime::CancellationToken shutdown;
  auto task = rt.spawn((*endpoint)->serve(shutdown));
  const auto port = (*endpoint)->local_endpoint().port();
  const std::string root = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";

  struct Case {
    int owner;
    bool served;
  } cases[] = {{1000, true}, {4242, false}, {4242, false}, {77, false}, {-1, false}, {-1, false}, {1000, true}};
  for (const auto& c : cases) {
    owners->answer = c.owner;
    std::string reply = first_answer(port, root);
    EXPECT_EQ(reply.starts_with("HTTP/1.1 404"), c.served) << c.owner << ": " << reply;
    if (!c.served) {
      EXPECT_EQ(reply, "") << c.owner;
    }
  }
  EXPECT_EQ(owners->asked, 7);

  auto rejected = capture.find("plivor_core::mcp", "rejected connection from another local user");
  ASSERT_EQ(rejected.size(), 2u);  // once per foreign uid
  EXPECT_EQ(rejected[0].fields.dump(), R"({"uid":4242})");
  EXPECT_EQ(rejected[1].fields.dump(), R"({"uid":77})");
  EXPECT_EQ(rejected[0].level, logging::Level::warn);
  EXPECT_EQ(capture.find("plivor_core::mcp", "cannot look up the owner of a connection; closing it").size(), 1u);

  shutdown.cancel();
  task.wait();
}

// A GET stream of a 2025-11-25 session: the priming event, then a ":" comment per keep-alive
// period until the session is deleted, which ends the stream.
TEST(EndpointStreams, GetCarriesKeepAlivesUntilTheSessionEnds) {
  EndpointOptions options;
  options.keep_alive = 30ms;
  Serving serving(options);
  const auto port = serving.port();

  std::string answer = initialize(port);
  auto at = answer.find("Mcp-Session-Id: ");
  ASSERT_NE(at, std::string::npos) << answer;
  const std::string id = answer.substr(at + 16, 36);

  net::io_context io;
  tcp::socket stream(io);
  stream.connect({net::ip::address_v4::loopback(), port});
  read_timeout(stream);
  net::write(stream, net::buffer("GET /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\nLast-Event-ID: 3\r\n"
                                 "Mcp-Session-Id: " + id + "\r\n\r\n"));
  std::string seen;
  char buffer[4096];
  auto keep_alives = [&] {
    std::size_t n = 0;
    for (auto at = seen.find("\r\n:\n\n\r\n"); at != std::string::npos; at = seen.find("\r\n:\n\n\r\n", at + 1)) ++n;
    return n;
  };
  while (keep_alives() < 2) seen.append(buffer, stream.read_some(net::buffer(buffer)));
  EXPECT_TRUE(seen.starts_with("HTTP/1.1 200")) << seen;
  EXPECT_NE(seen.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(seen.find("retry: 3000"), std::string::npos);

  EXPECT_TRUE(first_answer(port, "DELETE /mcp HTTP/1.1\r\nHost: localhost\r\nMcp-Session-Id: " + id + "\r\n\r\n")
                  .starts_with("HTTP/1.1 200"));
  boost::system::error_code ec;
  while (!ec && !seen.ends_with("\r\n0\r\n\r\n")) seen.append(buffer, stream.read_some(net::buffer(buffer), ec));
  EXPECT_FALSE(ec) << ec.message();  // the last chunk came; the connection stays open
}

// What a connection gets until the server closes it, or nullopt when it is still open after 10 s.
std::optional<std::string> until_closed(tcp::socket& socket) {
  std::string out;
  char buffer[4096];
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = socket.read_some(net::buffer(buffer), ec);
    out.append(buffer, n);
    if (ec == net::error::eof || ec == net::error::connection_reset) return out;
    if (ec) return std::nullopt;  // the read timed out
  }
}

// A blocking client socket to the port whose reads give up after 10 s.
tcp::socket connect_to(net::io_context& io, std::uint16_t port) {
  tcp::socket socket(io);
  socket.connect({net::ip::address_v4::loopback(), port});
  read_timeout(socket);
  return socket;
}

// At the bound, two connections that have sent nothing yet (a client may be held up between its
// connect and its write) are not closed for a newcomer that has sent nothing either, however
// long it waits. Once its request comes it takes the place of the one silent longest; the other
// was alive all along and is served.
TEST(EndpointBound, OnlyANewcomersRequestMakesRoomBesideSilentConnections) {
  EndpointOptions options;
  options.max_connections = 2;
  options.replace_after = 100ms;
  options.admission_wait = 500ms;
  options.head_timeout = 20s;
  Serving serving(options);
  const auto port = serving.port();
  net::io_context io;
  using local_server::Arrived;
  using local_server::arrived;
  tcp::socket first = connect_to(io, port);
  std::this_thread::sleep_for(50ms);
  tcp::socket second = connect_to(io, port);
  std::this_thread::sleep_for(300ms);  // both silent past the grace
  tcp::socket newcomer = connect_to(io, port);
  std::this_thread::sleep_for(1000ms);  // past the grace and the admission wait again
  for (tcp::socket* s : {&first, &second, &newcomer}) EXPECT_EQ(arrived(s->native_handle()), Arrived::nothing);

  const std::string root = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
  char head[12];
  net::write(newcomer, net::buffer(root));
  net::read(newcomer, net::buffer(head));
  EXPECT_EQ(std::string(head, sizeof head), "HTTP/1.1 404");
  EXPECT_EQ(until_closed(first), std::optional<std::string>(""));  // replaced, unanswered
  EXPECT_EQ(arrived(second.native_handle()), Arrived::nothing);
  net::write(second, net::buffer(root));
  net::read(second, net::buffer(head));
  EXPECT_EQ(std::string(head, sizeof head), "HTTP/1.1 404");
}

// At the bound with the one place serving a stream: a newcomer's request gets its 503 after the
// admission wait, a newcomer that sends nothing is closed unanswered at the head deadline.
TEST(EndpointBound, ANewcomerWithoutRoomIsRefusedOrClosedUnanswered) {
  EndpointOptions options;
  options.max_connections = 1;
  options.admission_wait = 300ms;
  options.head_timeout = 1s;
  Serving serving(options);
  const auto port = serving.port();
  std::string answer = initialize(port);
  auto at = answer.find("Mcp-Session-Id: ");
  ASSERT_NE(at, std::string::npos) << answer;
  net::io_context io;
  tcp::socket stream = connect_to(io, port);
  net::write(stream, net::buffer("GET /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\nMcp-Session-Id: " +
                                 answer.substr(at + 16, 36) + "\r\n\r\n"));
  char head[12];
  net::read(stream, net::buffer(head));
  ASSERT_EQ(std::string(head, sizeof head), "HTTP/1.1 200");

  struct Case {
    std::string request;
    std::string begins;
  } cases[] = {{"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 503 Service Unavailable\r\n"}, {"", ""}};
  for (const auto& c : cases) {
    tcp::socket newcomer = connect_to(io, port);
    if (!c.request.empty()) net::write(newcomer, net::buffer(c.request));
    auto got = until_closed(newcomer);
    ASSERT_TRUE(got.has_value()) << "still open: " << c.request;
    EXPECT_EQ(got->substr(0, c.begins.size()), c.begins) << *got;
    if (c.begins.empty()) {
      EXPECT_EQ(*got, "");
    } else {
      EXPECT_TRUE(got->ends_with("\r\n\r\nService Unavailable: too many connections")) << *got;
    }
  }
  EXPECT_NE(local_server::arrived(stream.native_handle()), local_server::Arrived::closed);  // the stream was left alone
}

// The listening socket of a port, found among the process's descriptors.
int listener_of(std::uint16_t port) {
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    int listening = 0;
    socklen_t flag_size = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET &&
        ntohs(address.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_size) == 0 &&
        listening) {
      return fd;
    }
  }
  return -1;
}

// The runtime's stop ends the server task quietly; a listener that fails for good ends it with
// the error logged.
TEST(EndpointEnd, OnlyAFailureIsLogged) {
  for (bool fail : {false, true}) {
    logging::ScopedCapture capture;
    runtime::Runtime rt({2, 1});
    EndpointOptions options;
    options.port = 0;
    auto endpoint = start_mcp_endpoint(rt, testing::test_server(), options);
    ASSERT_TRUE(endpoint.has_value());
    const auto port = (*endpoint)->local_endpoint().port();
    EXPECT_EQ(first_answer(port, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n").substr(0, 12), "HTTP/1.1 404");
    auto ended = [&] { return capture.find("plivor_core::mcp", "MCP server ended with an error"); };
    if (!fail) {
      rt.stop();
      EXPECT_EQ(ended().size(), 0u);
      continue;
    }
    const int fd = listener_of(port);
    ASSERT_GE(fd, 0);
    ::shutdown(fd, SHUT_RDWR);  // the pending accept fails with EINVAL
    for (int i = 0; i < 500 && ended().empty(); ++i) std::this_thread::sleep_for(10ms);
    auto hits = ended();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].level, logging::Level::error);
    EXPECT_NE(hits[0].field("error"), nullptr);
  }
}

// The sweep keeps no timer while the store is empty; a session made then still expires, and so
// does the next one after the store was empty again.
TEST(SessionTimes, TheSweepWakesForSessionsMadeWhileTheStoreWasEmpty) {
  EndpointOptions options;
  options.idle = 1s;
  Serving serving(options);
  auto& sessions = serving.endpoint->sessions();
  for (int round = 0; round < 2; ++round) {
    std::this_thread::sleep_for(200ms);  // the sweep parks on the empty store
    std::string answer = initialize(serving.port());
    ASSERT_NE(answer.find("Mcp-Session-Id: "), std::string::npos) << answer;
    ASSERT_EQ(sessions.size(), 1u);
    for (int i = 0; i < 1500 && sessions.size() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sessions.size(), 0u) << "round " << round;
  }
}

TEST(SessionTimes, IdleExpiryStartWaitAndRequestsInFlight) {
  SessionStore store(300s, 60s);
  const auto t0 = std::chrono::steady_clock::now();
  auto initialized = store.create(testing::test_server());
  initialized->set_protocol({std::string("2025-11-25"), false, nullptr});
  auto metadata = store.create(testing::test_server());
  metadata->set_protocol({std::nullopt, true, nullptr});
  auto busy = store.create(testing::test_server());
  busy->begin_request();  // never ends here

  EXPECT_EQ(store.expire(t0 + 59s), 0u);
  EXPECT_EQ(store.expire(t0 + 61s), 1u);  // the metadata session, unused for the start wait
  EXPECT_EQ(store.find(metadata->id()), nullptr);
  EXPECT_TRUE(metadata->ended().is_closed());
  EXPECT_NE(store.find(initialized->id()), nullptr);

  EXPECT_EQ(store.expire(t0 + 299s), 0u);
  EXPECT_EQ(store.expire(t0 + 301s), 1u);  // idle for 300 s
  EXPECT_EQ(store.find(initialized->id()), nullptr);
  EXPECT_EQ(store.expire(t0 + 3600s), 0u);  // a request in flight counts as activity
  EXPECT_NE(store.find(busy->id()), nullptr);
  busy->end_request();
  EXPECT_EQ(store.expire(std::chrono::steady_clock::now() + 61s), 1u);
  EXPECT_EQ(store.size(), 0u);
}

// A full store makes room for a new session: the session idle longest gives way, a notification
// counting as use; never one made moments ago, nor one with a request in flight, so with every
// other one busy the new one is refused. Each is said once, with the count when the store has
// room again.
TEST(SessionTimes, AFullStoreMakesRoomOrRefuses) {
  logging::ScopedCapture capture;
  SessionStore store;
  std::vector<std::shared_ptr<Session>> all;
  for (std::size_t i = 0; i < kMaxSessions; ++i) {
    all.push_back(store.create(testing::test_server()));
    ASSERT_NE(all.back(), nullptr);
    all.back()->begin_request();  // busy unless let go below
  }
  auto initialized_only = all[0], used = all[1], notified = all[2], newest = all[3];
  initialized_only->end_request();  // its client connected and went without a DELETE
  std::this_thread::sleep_for(2ms);
  used->end_request();
  for (int i = 0; i < 3; ++i) {
    used->begin_request();
    used->end_request();
  }
  std::this_thread::sleep_for(2ms);
  notified->end_request();
  std::this_thread::sleep_for(2ms);
  newest->end_request();
  std::this_thread::sleep_for(2ms);
  notified->touch();  // notifications/initialized after its `initialize`: idle least of the four

  // All four were made moments ago: none gives way yet.
  EXPECT_EQ(store.create(testing::test_server()), nullptr);
  const auto later = std::chrono::steady_clock::now() + kSessionYoung;
  for (const auto& gone : {initialized_only, used, newest, notified}) {
    auto made = store.create(testing::test_server(), later);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(store.find(gone->id()), nullptr);
    EXPECT_TRUE(gone->ended().is_closed());
    EXPECT_EQ(store.size(), kMaxSessions);
    all.push_back(made);  // made just now, idle since: never the one to give way
  }
  EXPECT_EQ(store.create(testing::test_server(), later), nullptr);  // the rest are busy or young
  EXPECT_EQ(store.create(testing::test_server(), later), nullptr);
  EXPECT_EQ(capture.find("plivor_core::mcp", "the MCP session table is full: the session idle longest gives way to each "
                                             "new one, never one with a request in flight or made in the last second")
                .size(),
            1u);
  EXPECT_EQ(capture.find("plivor_core::mcp", "refusing new MCP sessions: every session has a request in flight or was "
                                             "made moments ago")
                .size(),
            2u);  // two bursts

  ASSERT_TRUE(store.remove(all[10]->id()));
  ASSERT_NE(store.create(testing::test_server()), nullptr);
  auto room = capture.find("plivor_core::mcp", "the MCP session table has room again");
  ASSERT_EQ(room.size(), 1u);
  EXPECT_EQ(room[0].fields.dump(), R"({"ended":4})");
  auto again = capture.find("plivor_core::mcp", "making new MCP sessions again after refusing some");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].fields.dump(), R"({"refused":2})");
}

}  // namespace
}  // namespace plivor::mcp
