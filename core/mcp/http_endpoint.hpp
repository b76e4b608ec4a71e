#pragma once
// The MCP endpoint: an HTTP server on 127.0.0.1 carrying the Streamable HTTP transport at
// /mcp. Every accepted connection is checked for its owner before a byte is read, and kept in
// a bounded table (at the bound a new one waits, unread: once its request has come it may take
// the place of the connection waiting for a head whose last complete request is oldest, or gets
// a 503 when no room comes soon; one that sends nothing is closed unanswered at the head
// deadline, or while the table has room after the longer first-request wait; at the bound every
// answer ends its connection); a request head must be complete within a few seconds of its
// first byte, and a body must keep up a floor rate; requests pass the admission checks with
// their headers before any body is read; answers to POSTed requests go out on an event stream
// that ends after the answer, and GET opens a stream that carries keep-alive comments until the
// session ends.
//
// Threads: bind() on any thread; serve() runs on the given executor, one task per connection.

#include "core/local_server/connection_table.hpp"
#include "core/local_server/peer_check.hpp"
#include "core/mcp/admission/admission.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/session_store.hpp"
#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/queue.hpp"
#include "core/runtime/task.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

namespace plivor::mcp {

// A failed bind, or a failed query of the bound address.
struct McpStartError {
  std::uint16_t port = 0;
  std::error_code error;
  std::string text() const;  // mcp_bind_error
};

struct EndpointOptions {
  std::uint16_t port = 7627;  // 0: any free port (tests, plivor-dev)
  std::chrono::milliseconds keep_alive{15000};
  std::chrono::seconds idle{300};
  std::chrono::milliseconds head_timeout{5000};  // for a complete request head
  std::shared_ptr<local_server::PeerOwnerLookup> peers;  // empty: the system's sock_diag lookup
  uid_t owner = static_cast<uid_t>(-1);                   // -1: the process's effective uid
  // Room for a few hundred clients held open together, each with its event stream and the
  // connections its requests take (a client process whose event loop is busy opens one for each
  // request waiting to go out); fewer when the process may not open that many descriptors.
  std::size_t max_connections = 2048;
  // How long an admitted connection may stay silent before its first request while the table is
  // not full: a client whose event loop is busy (hundreds of sessions in one process) opens its
  // connection well before it writes on it. Once the table was full, the head deadline holds
  // from the accept.
  std::chrono::milliseconds first_request_wait{60000};
  // How long a connection must have waited for its first head before a new one whose request
  // has come may take its place at the bound (one that has sent nothing yet never does): long
  // enough for a client's request that is on its way, also from a client whose event loop a
  // busy machine holds up for a second or more, and shorter than admission_wait, so a client
  // beside silent sockets is admitted before it would be refused.
  std::chrono::milliseconds replace_after{2500};
  // Likewise for a connection idle between requests: at the bound one that keeps sending cheap
  // requests gives way as readily as a silent one, or it would hold its place for good.
  std::chrono::milliseconds replace_idle_after{2000};
  // At the bound a new connection's request waits this long for room once it has come, then is
  // answered 503; a new connection that sends nothing is closed unanswered after head_timeout.
  // A quarter of max_connections wait accepted, where what they sent can be seen; the rest wait
  // in the listen backlog.
  std::chrono::milliseconds admission_wait{3000};
};

class McpEndpoint : public std::enable_shared_from_this<McpEndpoint> {
 public:
  static std::expected<std::shared_ptr<McpEndpoint>, McpStartError> bind(boost::asio::any_io_executor executor,
                                                                         McpServer server, EndpointOptions options);

  boost::asio::ip::tcp::endpoint local_endpoint() const { return local_; }
  SessionStore& sessions() { return sessions_; }

  // Accepts until `shutdown` is cancelled or the task is aborted; open connections end with it.
  boost::asio::awaitable<void> serve(runtime::CancellationToken shutdown);

 private:
  friend struct EndpointAccess;
  McpEndpoint(boost::asio::any_io_executor executor, McpServer server, EndpointOptions options);
  // Ends only when cancelled, or with `failure` set when the listener fails for good.
  boost::asio::awaitable<void> accept_loop(boost::system::error_code& failure);
  // Admits, refuses or drops the connections that wait for room, as they become due.
  boost::asio::awaitable<void> admission_loop();
  void admit_waiting();
  // `patient`: admitted at once, so it may have the first-request wait; one that waited for
  // room came to a full table and has the head deadline only, from `accepted`.
  void start(boost::asio::ip::tcp::socket socket, std::shared_ptr<local_server::ConnectionState> state, bool patient,
             std::chrono::steady_clock::time_point accepted);
  boost::asio::awaitable<void> expiry_loop();
  // Until the first byte of a connection's first request; false when it is to be closed unanswered.
  boost::asio::awaitable<bool> first_request(boost::asio::ip::tcp::socket& socket, bool patient,
                                             std::chrono::steady_clock::time_point accepted);
  boost::asio::awaitable<void> connection(boost::asio::ip::tcp::socket socket,
                                          std::shared_ptr<local_server::ConnectionState> state, bool patient,
                                          std::chrono::steady_clock::time_point accepted);

  boost::asio::any_io_executor executor_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint local_;
  const McpServer server_;
  EndpointOptions options_;
  AdmissionRules rules_;
  SessionStore sessions_;
  local_server::PeerCheck peers_;
  std::shared_ptr<local_server::ConnectionTable> connections_;
  std::size_t waiting_bound_ = 1;
  // Accepted at the bound and not admitted yet, oldest first; on serve()'s strand only.
  struct Waiting {
    boost::asio::ip::tcp::socket socket;
    std::chrono::steady_clock::time_point accepted;
    std::optional<std::chrono::steady_clock::time_point> asked;  // when its first bytes were seen
  };
  std::deque<Waiting> waiting_;
  runtime::BoundedQueue<int> waiting_added_{1};
};

}  // namespace plivor::mcp
