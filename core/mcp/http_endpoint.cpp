#include "core/mcp/http_endpoint.hpp"

#include "core/json/reader.hpp"
#include "core/local_server/closing.hpp"
#include "core/json/writer.hpp"
#include "core/logging/filter.hpp"
#include "core/logging/log.hpp"
#include "core/mcp/endpoint_messages.hpp"
#include "core/mcp/server_info.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cerrno>

#include <unistd.h>

namespace plivor::mcp {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace net::experimental::awaitable_operators;
using detail::append_sse_event;
using detail::check_protocol_header;
using detail::has;
using detail::header;
using detail::plain;
using detail::primes;
using detail::read_message;
using detail::Reply;
using detail::Request;
using detail::sse_event;

namespace {

constexpr std::string_view kTarget = "plivor_core::mcp";
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr auto kBodyTimeout = std::chrono::seconds(60);
// A body must keep up this rate once its grace has passed, or it is cut: one that trickles in
// would hold its place in the table for the whole body deadline.
constexpr auto kBodyGrace = std::chrono::seconds(2);
constexpr std::uint64_t kBodyFloor = 16384;  // bytes a second
constexpr std::chrono::milliseconds kAdmissionPoll{20};

using AnswerText = std::expected<std::shared_ptr<const std::string>, RpcError>;

bool accept_error_is_transient(const boost::system::error_code& ec) {
  switch (ec.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case EPROTO: case EPERM: case EINTR:
      return ec.category() == boost::system::system_category();
    default:
      return false;
  }
}

// A head that breaks HTTP's grammar or framing (both Content-Length and Transfer-Encoding among
// them), as opposed to a peer that went away or a deadline that passed.
bool is_malformed_head(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_chunk).category() && ec != http::error::end_of_stream &&
         ec != http::error::partial_message;
}

void set_stream_headers(http::response_header<>& res) {
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-cache");
  res.set("X-Accel-Buffering", "no");
}

}  // namespace

std::string McpStartError::text() const {
  return "cannot bind the MCP server to 127.0.0.1:" + std::to_string(port) + ": " + error.message() +
         "; the port is configurable via \"mcp.port\" in config.json";
}

McpEndpoint::McpEndpoint(net::any_io_executor executor, McpServer server, EndpointOptions options)
    : executor_(executor),
      acceptor_(executor),
      server_(std::move(server)),
      options_(std::move(options)),
      sessions_(options_.idle),
      peers_(kTarget, options_.peers, options_.owner),
      connections_(nullptr) {
  // The table and the connections accepted to wait beside it (a quarter of the table, plus one)
  // share one descriptor room, or a flood of waiting sockets would take what plugins need.
  const std::size_t wanted = options_.max_connections, beside = wanted / 4 + 1;
  const std::size_t room = local_server::descriptor_room(wanted + beside);
  waiting_bound_ = room >= wanted + beside ? beside : std::max<std::size_t>(room / 5, 1);
  const std::size_t table = room >= wanted + beside ? wanted : room - std::min(room, waiting_bound_);
  connections_ = std::make_shared<local_server::ConnectionTable>(kTarget, table, options_.replace_after,
                                                                 options_.replace_idle_after);
}

std::expected<std::shared_ptr<McpEndpoint>, McpStartError> McpEndpoint::bind(net::any_io_executor executor,
                                                                              McpServer server, EndpointOptions options) {
  const std::uint16_t port = options.port;
  std::shared_ptr<McpEndpoint> endpoint(new McpEndpoint(executor, std::move(server), std::move(options)));
  boost::system::error_code ec;
  tcp::endpoint where(net::ip::address_v4::loopback(), port);
  auto& a = endpoint->acceptor_;
  a.open(where.protocol(), ec);
  if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(where, ec);
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(McpStartError{port, ec});
  endpoint->local_ = a.local_endpoint(ec);
  if (ec) return std::unexpected(McpStartError{port, ec});
  endpoint->rules_ = default_rules(endpoint->local_.port());
  return endpoint;
}

net::awaitable<void> McpEndpoint::serve(runtime::CancellationToken shutdown) {
  auto self = shared_from_this();
  // An end that is not a cancellation (the task aborted with the runtime, or the token) reaches
  // the server task's log.
  boost::system::error_code listener_failure;
  std::exception_ptr failure;
  try {
    co_await (accept_loop(listener_failure) || admission_loop() || expiry_loop() || shutdown.wait());
  } catch (...) {
    failure = std::current_exception();
  }
  auto cancellation = co_await net::this_coro::cancellation_state;
  if (cancellation.cancelled() != net::cancellation_type::none) failure = nullptr;
  if (!failure && listener_failure) failure = std::make_exception_ptr(boost::system::system_error(listener_failure));
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  waiting_.clear();
  for (auto& c : connections_->take_all()) c.abort();
  if (failure) std::rethrow_exception(failure);
}

net::awaitable<void> McpEndpoint::expiry_loop() {
  net::steady_timer timer(co_await net::this_coro::executor);
  for (;;) {
    // With no session there is nothing to expire: the bar at rest keeps no timer for it.
    if (sessions_.size() == 0) {
      if (!co_await sessions_.created().recv()) co_return;
      continue;
    }
    timer.expires_after(std::chrono::seconds(5));
    co_await timer.async_wait(net::use_awaitable);
    sessions_.expire();
  }
}

net::awaitable<void> McpEndpoint::accept_loop(boost::system::error_code& failure) {
  for (;;) {
    // At the bound, new connections wait (the first ones accepted, the rest in the listen
    // backlog) until one ends or may be replaced; the full table meanwhile ends each
    // connection after its answer, so room comes soon.
    net::steady_timer pause(executor_);
    while (waiting_.size() >= waiting_bound_) {
      pause.expires_after(kAdmissionPoll);
      co_await pause.async_wait(net::use_awaitable);
    }
    tcp::socket socket(net::make_strand(executor_));
    boost::system::error_code ec;
    co_await acceptor_.async_accept(socket, net::redirect_error(net::use_awaitable, ec));
    if (ec) {
      if (ec == net::error::operation_aborted) co_return;
      if (!accept_error_is_transient(ec)) {
        failure = ec;
        co_return;
      }
      // Out of descriptors or memory, or a peer that gave up: wait a little instead of spinning.
      pause.expires_after(std::chrono::milliseconds(100));
      co_await pause.async_wait(net::use_awaitable);
      continue;
    }
    if (!peers_.allowed(socket)) continue;  // nothing read, nothing answered; closed with the socket
    // A connection's waits count from when it was made, not from when a busy accept loop took it
    // from the backlog: one made while the table was full is not given the longer wait.
    const auto made = local_server::last_heard(socket.native_handle());
    if (waiting_.empty()) {
      if (auto state = connections_->try_admit(false)) {
        start(std::move(socket), std::move(state), true, made);
        continue;
      }
    }
    waiting_.push_back({std::move(socket), made, std::nullopt});
    admit_waiting();
    (void)waiting_added_.try_send(0);  // a full queue already holds the token
  }
}

net::awaitable<void> McpEndpoint::admission_loop() {
  net::steady_timer pause(co_await net::this_coro::executor);
  for (;;) {
    if (waiting_.empty()) {
      if (!co_await waiting_added_.recv()) co_return;
      continue;
    }
    pause.expires_after(kAdmissionPoll);
    co_await pause.async_wait(net::use_awaitable);
    admit_waiting();
  }
}

void McpEndpoint::admit_waiting() {
  using local_server::Arrived;
  const auto now = std::chrono::steady_clock::now();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const Arrived sent = local_server::arrived(it->socket.native_handle());
    if (sent == Arrived::bytes && !it->asked) it->asked = now;
    // A connection that has sent nothing may be a client held up before it writes, and so may
    // the one it would replace: only a request that has come makes room by closing another.
    std::shared_ptr<local_server::ConnectionState> state;
    if (sent != Arrived::closed) state = connections_->try_admit(sent == Arrived::bytes);
    if (state) {
      start(std::move(it->socket), std::move(state), false, it->accepted);
    } else if (sent == Arrived::closed) {
      // the peer gave up: closed with the socket
    } else if (it->asked ? now - *it->asked < options_.admission_wait : now - it->accepted < options_.head_timeout) {
      ++it;
      continue;
    } else if (it->asked) {
      // Its request is answered, never dropped: with enough 503s under way it waits for one to end.
      if (!connections_->begin_refusal()) {
        ++it;
        continue;
      }
      connections_->refuse();
      auto strand = it->socket.get_executor();
      runtime::spawn_on_strand(strand, local_server::answer_unavailable(std::move(it->socket),
                                                                        "Service Unavailable: too many connections",
                                                                        connections_, local_server::kLinger, true));
    }
    // else: no request within the head deadline, closed unanswered as an admitted one would be
    it = waiting_.erase(it);
  }
}

net::awaitable<bool> McpEndpoint::first_request(tcp::socket& socket, bool patient,
                                                std::chrono::steady_clock::time_point accepted) {
  net::steady_timer timer(co_await net::this_coro::executor);
  for (auto deadline = accepted + options_.head_timeout;; deadline += options_.head_timeout) {
    // Readiness only: nothing is taken from the socket, so a wait that loses the race loses no byte.
    timer.expires_at(deadline);
    auto woke = co_await (socket.async_wait(tcp::socket::wait_read, net::as_tuple(net::use_awaitable)) ||
                          timer.async_wait(net::as_tuple(net::use_awaitable)));
    if (woke.index() == 0) co_return !std::get<0>(std::get<0>(woke));
    if (local_server::arrived(socket.native_handle()) == local_server::Arrived::bytes) co_return true;
    // A table full at any moment of the wait holds the head deadline from when the connection
    // was made, whenever the neighbours that filled it ended; below the bound a client slow to
    // write keeps its connection.
    if (!patient || connections_->full_since(accepted) ||
        std::chrono::steady_clock::now() - accepted >= options_.first_request_wait)
      co_return false;
  }
}

void McpEndpoint::start(tcp::socket socket, std::shared_ptr<local_server::ConnectionState> state, bool patient,
                        std::chrono::steady_clock::time_point accepted) {
  state->watch(socket.native_handle());
  auto strand = socket.get_executor();
  connections_->add(state, runtime::spawn_on_strand(strand, connection(std::move(socket), state, patient, accepted)));
}

namespace {

net::awaitable<void> write_reply(beast::tcp_stream& stream, const Request& req, Reply reply) {
  http::response<http::string_body> res{reply.status, req.version()};
  if (!reply.content_type.empty()) res.set(http::field::content_type, reply.content_type);
  for (auto& [k, v] : reply.headers) res.set(k, v);
  res.body() = std::move(reply.body);
  res.keep_alive(req.keep_alive() && !reply.close);
  res.prepare_payload();
  stream.expires_after(kWriteTimeout);
  co_await http::async_write(stream, res, net::use_awaitable);
}

}  // namespace

struct EndpointAccess {
  using Parser = http::request_parser<http::string_body>;

  // Each returns true when the connection must end after it.
  static net::awaitable<bool> post(McpEndpoint& ep, beast::tcp_stream& stream, beast::flat_buffer& buffer, Parser& parser) {
    if (auto refusal = co_await read_body(stream, buffer, parser)) {
      co_await write_reply(stream, parser.get(), std::move(*refusal));
      co_return true;
    }
    const Request& req = parser.get();
    auto answering = answer_message(ep, req);
    Reply reply = co_await std::move(answering);
    co_return co_await answer_once(ep, stream, req, std::move(reply));
  }

  // Writes an answer that ends its request; true when the connection ends after it: the client
  // asked, or the table is at its bound, where a kept connection would hold a place that a
  // waiting client needs.
  static net::awaitable<bool> answer_once(McpEndpoint& ep, beast::tcp_stream& stream, const Request& req, Reply reply) {
    if (ep.connections_->full()) reply.close = true;
    const bool close = !req.keep_alive() || reply.close;
    co_await write_reply(stream, req, std::move(reply));
    co_return close;
  }

  // The body under its limit and deadline; else the refusal, after which the connection ends.
  static net::awaitable<std::optional<Reply>> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                        Parser& parser) {
    auto too_large = [] {
      Reply reply = plain(413, "Payload Too Large: request body exceeds " + std::to_string(kBodyLimit) + " bytes");
      reply.close = true;
      return reply;
    };
    if (parser.content_length() && *parser.content_length() > kBodyLimit) co_return too_large();
    parser.body_limit(kBodyLimit);
    boost::system::error_code ec;
    const auto began = std::chrono::steady_clock::now();
    std::uint64_t got = 0;
    while (!parser.is_done()) {
      // The deadline moves with what has come; a timeout closes the socket.
      const auto due = began + kBodyGrace + std::chrono::milliseconds(got * 1000 / kBodyFloor);
      stream.expires_at(std::min(due, began + kBodyTimeout));
      got += co_await http::async_read_some(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
      if (ec) break;
    }
    if (ec == http::error::body_limit) co_return too_large();
    if (ec) {
      // A body that breaks HTTP's framing (a bad chunk size, say) is the client's fault.
      const bool malformed = ec.category() == http::make_error_code(http::error::bad_chunk).category();
      Reply reply = plain(malformed ? 400 : 500, "Failed to read request body: " + ec.message());
      reply.close = true;
      co_return reply;
    }
    co_return std::nullopt;
  }

  // The session a message names in its header; none yet for an initialize or server/discover
  // without one; else the refusal.
  static std::expected<std::shared_ptr<Session>, Reply> resolve_session(McpEndpoint& ep, const Request& req,
                                                                         std::string_view method) {
    if (!has(req, "Mcp-Session-Id")) {
      if (method != "initialize" && method != "server/discover") {
        return std::unexpected(plain(422, "Unexpected message, expect initialize request"));
      }
      return nullptr;
    }
    auto session = ep.sessions_.find(header(req, "Mcp-Session-Id"));
    if (!session) return std::unexpected(plain(404, "Not Found: Session not found"));
    return session;
  }

  // The answer to a POSTed message: refused, accepted without one (notifications and the
  // client's answers), or the dispatch's answer on an event stream.
  static net::awaitable<Reply> answer_message(McpEndpoint& ep, const Request& req) {
    auto message = read_message(req.body());
    if (!message) co_return plain(415, "fail to deserialize request body " + message.error());
    const bool is_request = message->contains("method") && message->contains("id");
    const std::string method = message->value("method", std::string());

    auto resolved = resolve_session(ep, req, method);
    if (!resolved) co_return std::move(resolved.error());
    std::shared_ptr<Session> session = std::move(*resolved);
    if (auto refusal = check_protocol_header(req, *message, is_request)) co_return std::move(*refusal);
    if (!is_request) {
      if (session) session->touch();  // its client is at work: not the session to give way
      if (session && method == "notifications/cancelled") {
        const auto& params = (*message)["params"];
        if (params.is_object() && params.contains("requestId")) session->cancel(params["requestId"].dump());
      }
      Reply reply;
      reply.status = http::status::accepted;
      co_return reply;
    }
    const bool created = !session;
    if (created) {
      // initialize opens a session; server/discover opens a metadata session.
      session = ep.sessions_.create(ep.server_);
      if (!session) {
        Reply refused = plain(503, "Service Unavailable: too many sessions");
        refused.headers.emplace_back("Retry-After", "1");
        co_return refused;
      }
    }

    const nlohmann::json id = (*message)["id"];
    nlohmann::json params = message->contains("params") ? std::move((*message)["params"]) : nlohmann::json::object();
    SessionProtocol protocol = session->protocol();
    if (created && method == "server/discover") protocol.metadata_session = true;
    session->begin_request();
    auto dispatch = answer_text(session->server(), method, std::move(params), id, protocol);
    auto answer = co_await std::move(dispatch);
    if (method == "initialize" || created) session->set_protocol(protocol);
    session->end_request();
    if (created && !answer) ep.sessions_.remove(session->id());

    Reply reply = frame_answer(*session, id, answer, primes(protocol));
    if (created) reply.headers.emplace_back("Mcp-Session-Id", session->id());
    co_return reply;
  }

  // One event-stream body: the priming event when the session primes, then the answer (left out
  // when the client cancelled the request) with its members in key order, as every JSON value
  // the program writes.
  static Reply frame_answer(Session& session, const nlohmann::json& id, const AnswerText& answer, bool prime) {
    std::string error_text;
    if (!answer) error_text = json::to_compact(nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"error", answer.error().to_json()}});
    std::string body;
    body.reserve((answer ? (*answer)->size() : error_text.size()) + 128);
    if (prime) append_sse_event(body, session.next_event_id(), "", true);
    if (!session.take_cancelled(id.dump())) {
      body += "id: ";
      body += std::to_string(session.next_event_id());
      body += "\ndata: ";
      if (answer) {
        body += "{\"id\":";
        body += json::to_compact(id);
        body += ",\"jsonrpc\":\"2.0\",\"result\":";
        body += **answer;
        body += '}';
      } else {
        body += error_text;
      }
      body += "\n\n";
    }
    Reply reply;
    reply.body = std::move(body);
    reply.content_type = "text/event-stream";
    reply.headers = {{"Cache-Control", "no-cache"}, {"X-Accel-Buffering", "no"}};
    return reply;
  }

  static std::optional<Reply> session_header_checks(const Request& req) {
    if (!has(req, "Mcp-Session-Id")) return plain(400, "Bad Request: Session ID is required");
    return std::nullopt;
  }

  static std::optional<Reply> version_header_checks(const Request& req) {
    if (!has(req, "MCP-Protocol-Version")) return std::nullopt;
    std::string_view value = header(req, "MCP-Protocol-Version");
    if (has_invalid_header_bytes(value)) return plain(400, "Bad Request: Invalid MCP-Protocol-Version header encoding");
    if (!is_known_version(value)) return plain(400, "Bad Request: Unsupported MCP-Protocol-Version: " + std::string(value));
    return std::nullopt;
  }

  static net::awaitable<bool> get(McpEndpoint& ep, beast::tcp_stream& stream, const Request& req) {
    const bool close = !req.keep_alive();
    if (auto r = session_header_checks(req)) co_return co_await answer_once(ep, stream, req, std::move(*r));
    auto session = ep.sessions_.find(header(req, "Mcp-Session-Id"));
    if (!session) co_return co_await answer_once(ep, stream, req, plain(404, "Not Found: Session not found"));
    if (auto r = version_header_checks(req)) co_return co_await answer_once(ep, stream, req, std::move(*r));
    // Last-Event-ID is accepted; nothing is kept to replay.
    http::response<http::empty_body> res{http::status::ok, req.version()};
    set_stream_headers(res);
    res.chunked(true);
    http::response_serializer<http::empty_body> serializer{res};
    stream.expires_after(kWriteTimeout);
    co_await http::async_write_header(stream, serializer, net::use_awaitable);
    auto write_chunk = [&](std::string text) -> net::awaitable<void> {
      stream.expires_after(kWriteTimeout);
      co_await net::async_write(stream, http::make_chunk(net::buffer(text)), net::use_awaitable);
    };
    if (primes(session->protocol())) co_await write_chunk(sse_event(session->next_event_id(), "", true));
    net::steady_timer timer(co_await net::this_coro::executor);
    // A client sends nothing on its stream: a read that completes says it went away (or broke
    // the protocol), and the stream ends then rather than at the next keep-alive.
    std::array<char, 1> probe;
    for (;;) {
      timer.expires_after(ep.options_.keep_alive);
      stream.expires_never();
      auto woke = co_await (session->ended().recv() || timer.async_wait(net::use_awaitable) ||
                            stream.async_read_some(net::buffer(probe), net::as_tuple(net::use_awaitable)));
      if (woke.index() == 0) break;  // the session ended
      if (woke.index() == 2) co_return true;
      co_await write_chunk(":\n\n");
    }
    stream.expires_after(kWriteTimeout);
    co_await net::async_write(stream, http::make_chunk_last(), net::use_awaitable);
    co_return close;
  }

  static net::awaitable<bool> remove(McpEndpoint& ep, beast::tcp_stream& stream, const Request& req) {
    if (auto r = session_header_checks(req)) co_return co_await answer_once(ep, stream, req, std::move(*r));
    if (auto r = version_header_checks(req)) co_return co_await answer_once(ep, stream, req, std::move(*r));
    if (!ep.sessions_.remove(header(req, "Mcp-Session-Id"))) {
      co_return co_await answer_once(ep, stream, req, plain(404, "Not Found: Session not found"));
    }
    co_return co_await answer_once(ep, stream, req, plain(200, ""));
  }
};

net::awaitable<void> McpEndpoint::connection(tcp::socket socket, std::shared_ptr<local_server::ConnectionState> state,
                                             bool patient, std::chrono::steady_clock::time_point accepted) {
  auto self = shared_from_this();
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  // Set once an answer was written and the connection ends on purpose: the peer may still be
  // sending (a refused body), so it is closed in a way that lets the answer be read.
  bool answered = false;
  try {
    for (bool first = true;; first = false) {
      state->awaiting_head();
      if (first && !co_await first_request(stream.socket(), patient, accepted)) break;
      if (!first && buffer.size() == 0) {
        // Idle between two requests; the head deadline starts with the next request's first byte.
        stream.expires_after(options_.idle);
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), net::as_tuple(net::use_awaitable));
        if (ec) break;
        buffer.commit(n);
      }
      http::request_parser<http::string_body> parser;
      parser.body_limit(boost::none);  // the limit is applied after the header checks
      stream.expires_after(options_.head_timeout);
      boost::system::error_code ec;
      co_await http::async_read_header(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
      if (ec && is_malformed_head(ec)) {
        // Answered, then closed: what follows such a head cannot be told apart from a next request.
        Request bad;
        bad.version(11);
        Reply reply = ec == http::error::header_limit ? plain(431, "Request Header Fields Too Large")
                                                      : plain(400, "Bad Request: " + ec.message());
        reply.close = true;
        co_await write_reply(stream, bad, std::move(reply));
        answered = true;
        break;
      }
      if (ec) break;
      state->serving();
      const Request& head = parser.get();
      const std::string method(head.method_string());
      const std::string target(head.target());
      const bool has_body = parser.chunked() || (parser.content_length() && *parser.content_length() > 0);

      auto refuse = [&](Reply reply) -> net::awaitable<bool> {
        // A body left unread cannot be skipped on a kept connection; near the bound a kept
        // connection, however cheap its requests, holds a place a waiting client needs.
        if ((has_body && !parser.is_done()) || connections_->full()) reply.close = true;
        co_await write_reply(stream, head, std::move(reply));
        co_return reply.close || !head.keep_alive();
      };

      if (auto framing = admit_framing(head.base(), head.version())) {
        // Answered once, then closed: where this request's body would end is not known.
        Reply reply = plain(framing->status, framing->text);
        reply.close = true;
        co_await write_reply(stream, head, std::move(reply));
        answered = true;
        break;
      }
      std::optional<Refusal> refusal = admit_target(target);
      if (!refusal && !is_transport_path(target)) {
        answered = co_await refuse(plain(404, ""));
        if (answered) break;
        continue;
      }
      if (!refusal) refusal = admit_header(head.base(), method, target, rules_);
      if (refusal) {
        if (refusal->log_message) {
          if (refusal->log_field.empty()) {
            logging::warn(logging::kMcpProtocolTarget, *refusal->log_message);
          } else {
            logging::warn(logging::kMcpProtocolTarget, *refusal->log_message, {{refusal->log_field, refusal->log_value}});
          }
        }
        Reply reply = plain(refusal->status, refusal->text);
        if (refusal->status == 405) reply.headers.emplace_back("Allow", "GET, POST, DELETE");
        answered = co_await refuse(std::move(reply));
        if (answered) break;
        continue;
      }

      bool end = false;
      if (method == "POST") {
        end = co_await EndpointAccess::post(*this, stream, buffer, parser);
      } else if (method == "GET") {
        end = co_await EndpointAccess::get(*this, stream, parser.get());
      } else {
        end = co_await EndpointAccess::remove(*this, stream, parser.get());
      }
      if (end) {
        answered = true;
        break;
      }
    }
  } catch (const std::exception&) {
    // a write that timed out, a peer that went away or a stop: the connection ends
    answered = false;
  }
  if (answered) {
    state->closing();  // only draining now: a new connection may take its place
    co_await local_server::close_after_answer(stream);
    co_return;
  }
  state->watch(-1);
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace plivor::mcp
