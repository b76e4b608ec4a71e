/*
 * Starts a listener on a port the system picks, serves the one embed route from it as a task of
 * the runtime, and hands the caller a handle whose destruction asks that task to stop. The task
 * passes each accepted socket through the peer check and the connection table, then runs it as a
 * coroutine on its own strand that reads heads, has route_embed_request build the answer and
 * writes it. A cancellation token shared by the handle, the accept loop and the connections
 * carries the stop. The acceptor then closes first, and open connections get a common deadline
 * before they are aborted.
 */
#include "core/embed/embed_server.hpp"

#include <fcntl.h>

#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <memory>
#include <vector>

#include "core/embed/embed_route.hpp"
#include "core/embed/path_token.hpp"
#include "core/local_server/closing.hpp"
#include "core/local_server/connection_table.hpp"
#include "core/local_server/peer_check.hpp"
#include "core/logging/log.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::embed {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace net::experimental::awaitable_operators;

std::string EmbedError::message() const {
  return (kind == Kind::path ? "cannot create the private media embed path: "
                             : "cannot start the media embed server on 127.0.0.1: ") +
         cause;
}

namespace {

// Errors come back as values instead of exceptions. This matters under the || operator, which
// waits for one branch to succeed: a read that threw on timeout would not count, and the wait
// would go on for the shutdown.
constexpr auto kAwait = net::as_tuple(net::use_awaitable);

// Errors of one accepted connection, or of the system's resources for a moment: the listener
// itself still works.
bool accept_error_is_passing(const boost::system::error_code& ec) {
  namespace e = boost::system::errc;
  return ec == e::connection_aborted || ec == e::connection_reset || ec == e::too_many_files_open ||
         ec == e::too_many_files_open_in_system || ec == e::no_buffer_space || ec == e::not_enough_memory ||
         ec == e::protocol_error || ec == e::interrupted;
}

// Beast's HTTP errors share one category, so this takes in syntax errors and a head over the
// parser's limit. Timeouts and socket errors belong to other categories, and the two codes
// excluded by name mean that the peer closed before or within a head.
bool is_malformed_head(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::end_of_stream).category() && ec != http::error::end_of_stream &&
         ec != http::error::partial_message;
}

// Shared ownership: each connection coroutine holds a pointer to the listener, so the path,
// options and token it reads stay valid however long it runs.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(tcp::acceptor acceptor, std::string path, std::string expected_host, runtime::CancellationToken shutdown,
           EmbedServerOptions options)
      : acceptor_(std::move(acceptor)),
        path_(std::move(path)),
        expected_host_(std::move(expected_host)),
        shutdown_(std::move(shutdown)),
        options_(std::move(options)),
        peers_(kEmbedTarget, options_.peers, options_.owner),
        connections_(std::make_shared<local_server::ConnectionTable>(kEmbedTarget, options_.max_connections,
                                                                     options_.replace_after)) {}

  // The serving future: accepts until the token is cancelled, then drains within the deadline.
  // A failure of the listener itself is thrown once the open connections are cut; a stop (the
  // token, or the task aborted with the runtime) ends it without one.
  net::awaitable<void> serve() {
    std::exception_ptr failure;
    try {
      // When the token wins, the operator cancels the pending accept or pause, so nothing more is
      // accepted after this line.
      co_await (accept_loop() || shutdown_.wait());
    } catch (...) {
      failure = std::current_exception();
    }
    // Not a nested awaitable: once the task is aborted, awaiting one would throw right away.
    auto cancellation = co_await net::this_coro::cancellation_state;
    // A requested stop clears whatever the cancelled wait threw, so it drains and ends quietly;
    // with a failure left, the drain is skipped.
    if (shutdown_.is_cancelled() || cancellation.cancelled() != net::cancellation_type::none) failure = nullptr;
    boost::system::error_code ignored;
    // Closed before the drain, so clients arriving during it are refused instead of waiting in the
    // backlog. The error overload keeps a failed close from skipping the rest.
    acceptor_.close(ignored);
    auto open = connections_->take_all();
    if (!failure) {
      try {
        // drain receives a copy of the handles, so the loop below still has all of them to abort.
        co_await drain(open);
      } catch (...) {
        // the runtime is stopping: cut the connections now
      }
    }
    for (auto& c : open) c.abort();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  net::awaitable<void> accept_loop() {
    for (;;) {
      // A strand for each socket keeps the handlers of one connection from running at the same
      // time, while different connections can run in parallel.
      tcp::socket socket(net::make_strand(acceptor_.get_executor()));
      auto [ec] = co_await acceptor_.async_accept(socket, kAwait);
      if (ec == net::error::operation_aborted) throw boost::system::system_error(ec);
      if (ec) {
        if (!accept_error_is_passing(ec)) throw boost::system::system_error(ec, "accept");
        // With descriptors exhausted the connection stays queued and accept would fail again at
        // once; the pause keeps the loop from spinning.
        net::steady_timer pause(co_await net::this_coro::executor, std::chrono::milliseconds(200));
        co_await pause.async_wait(net::use_awaitable);
        continue;
      }
      // Checked before admit(), so a refused peer never takes a place in the table.
      if (!peers_.allowed(socket)) continue;  // another user's: closed unread and unanswered
      // Copied out first, because the calls below move the socket and the evaluation order of
      // arguments is unspecified.
      auto strand = socket.get_executor();
      auto state = connections_->admit();
      if (!state) {
        // Spawned rather than awaited, so a slow client being refused does not hold up the next
        // accept.
        runtime::spawn_on_strand(strand, local_server::answer_unavailable(std::move(socket), "", connections_));
        continue;
      }
      connections_->add(state, runtime::spawn_on_strand(strand, connection(shared_from_this(), std::move(socket), state)));
    }
  }

  // Waits for the open connections until the stop deadline; the caller cuts the rest.
  net::awaitable<void> drain(std::vector<runtime::TaskHandle<void>> open) {
    auto& clock = runtime::system_clock();
    // One deadline for all connections together: with 2000 ms, if the first takes 1500 ms to end,
    // the others have 500 ms left.
    const auto deadline = clock.now() + options_.stop_deadline;
    for (auto& c : open) {
      auto joined = co_await runtime::with_deadline(clock, deadline, c.join());
      if (!joined) co_return;
    }
  }

  // One connection: heads are read against their deadlines and against the shutdown, so a
  // stop never waits on a client that sends nothing.
  static net::awaitable<void> connection(std::shared_ptr<Listener> self, tcp::socket socket,
                                         std::shared_ptr<local_server::ConnectionState> state) {
    // Each expires_after below covers the operations started after it; a plain socket has no such
    // timeout.
    beast::tcp_stream stream(std::move(socket));
    // Kept across requests, since a read may already have brought in the start of the next head.
    beast::flat_buffer buffer;
    const auto& o = self->options_;
    bool answered = false;  // ends after an answer, the peer perhaps still sending a body
    try {
      for (bool first = true;; first = false) {
        state->awaiting_head();
        // Only a kept connection with nothing buffered gets the idle allowance. A new client, or
        // one whose next head has begun to arrive, goes straight to the shorter head timeout: 5 s
        // instead of 30 s by default.
        if (!first && buffer.size() == 0) {
          stream.expires_after(o.idle_timeout);
          auto woke =
              co_await (stream.async_read_some(buffer.prepare(4096), kAwait) || self->shutdown_.wait_unless_cancelled());
          if (woke.index() == 1) break;
          auto [ec, n] = std::get<0>(woke);
          if (ec) break;
          // These bytes begin the next head; without the commit the parser would never see them.
          buffer.commit(n);
        }
        http::request_parser<http::empty_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(o.head_limit));
        // Set once for the whole head, so bytes trickling in do not extend it: at one byte a
        // second the client is still cut after 5 s.
        stream.expires_after(o.head_timeout);
        auto read =
            co_await (http::async_read_header(stream, buffer, parser, kAwait) || self->shutdown_.wait_unless_cancelled());
        if (read.index() == 1) break;
        auto [ec, n] = std::get<0>(read);
        // No longer waiting for a head, so the table does not pick this connection to make room
        // while it is being answered.
        state->serving();
        if (ec) {
          // A head that is not HTTP or too large gets a bare 400; a timeout or a peer that left
          // gets nothing.
          if (is_malformed_head(ec)) {
            // 11 is Beast's notation for HTTP/1.1; a head that failed to parse gives no version to
            // echo.
            http::response<http::empty_body> bad{http::status::bad_request, 11};
            bad.keep_alive(false);
            bad.prepare_payload();
            stream.expires_after(o.write_timeout);
            auto [wrote, ignored] = co_await http::async_write(stream, bad, kAwait);
            answered = !wrote;
          }
          break;
        }
        const auto& head = parser.get();
        Response res = route_embed_request(head, self->path_, self->expected_host_);
        // A body is never read, so a connection that sent one cannot carry another request.
        const bool has_body = parser.chunked() || parser.content_length().value_or(0) > 0;
        // Set before writing because it changes the headers, and read back below to decide whether
        // to loop. A POST with Content-Length 5 must end here, or its five body bytes would be
        // parsed as the next head.
        res.keep_alive(head.keep_alive() && !has_body && !self->shutdown_.is_cancelled());
        stream.expires_after(o.write_timeout);
        boost::system::error_code wrote;
        if (head.method() == http::verb::head) {
          // Writes the header block alone. A body sent after it would be taken by a client on a
          // kept connection for the start of the next answer.
          http::response_serializer<http::string_body> serializer(res);
          std::tie(wrote, std::ignore) = co_await http::async_write_header(stream, serializer, kAwait);
        } else {
          std::tie(wrote, std::ignore) = co_await http::async_write(stream, res, kAwait);
        }
        if (wrote) break;
        if (!res.keep_alive()) {
          answered = true;
          break;
        }
      }
    } catch (const std::exception&) {
      // aborted at the stop deadline, or replaced by a new connection
      answered = false;
    }
    // Closing a socket with unread input can make TCP reset the connection and lose an answer the
    // peer has not read yet, so an answered connection ends through close_after_answer. During a
    // stop it is shut down directly.
    if (answered && !self->shutdown_.is_cancelled()) {
      // Marked as waiting again, so a connection that is merely closing can give way to a new one.
      state->awaiting_head();
      co_await local_server::close_after_answer(stream);
      co_return;
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }

  tcp::acceptor acceptor_;
  const std::string path_;
  const std::string expected_host_;
  runtime::CancellationToken shutdown_;
  // Must stay declared before peers_ and connections_: members are initialised in declaration
  // order, and those two read it.
  const EmbedServerOptions options_;
  local_server::PeerCheck peers_;
  std::shared_ptr<local_server::ConnectionTable> connections_;
};

// The outermost frame of the task. The program never awaits it, so errors are logged here;
// system_error is caught first because it derives from std::exception.
net::awaitable<void> run_embed_server(std::shared_ptr<Listener> listener) {
  try {
    co_await listener->serve();
  } catch (const boost::system::system_error& e) {
    logging::error(kEmbedTarget, "remote players are unavailable until plivor restarts; local img, audio and video remain supported",
                   {{"error", e.code().message()}});
  } catch (const std::exception& e) {
    logging::error(kEmbedTarget, "remote players are unavailable until plivor restarts; local img, audio and video remain supported",
                   {{"error", e.what()}});
  }
}

}  // namespace

EmbedServer::EmbedServer(std::string path, tcp::endpoint addr, runtime::CancellationToken shutdown,
                         runtime::TaskHandle<void> task)
    : path_(std::move(path)), addr_(addr), shutdown_(std::move(shutdown)), task_(std::move(task)) {}

// exchange empties the source's optional. A plain move would leave it engaged, and the source's
// destructor would then use a moved-from token.
EmbedServer::EmbedServer(EmbedServer&& other) noexcept
    : path_(std::move(other.path_)),
      addr_(other.addr_),
      shutdown_(std::exchange(other.shutdown_, std::nullopt)),
      task_(std::move(other.task_)) {}

EmbedServer& EmbedServer::operator=(EmbedServer&& other) noexcept {
  if (this != &other) {
    // Stops the server this handle held so far; otherwise it would go on serving with no handle
    // left to cancel it.
    if (shutdown_) shutdown_->cancel();
    path_ = std::move(other.path_);
    addr_ = other.addr_;
    shutdown_ = std::exchange(other.shutdown_, std::nullopt);
    task_ = std::move(other.task_);
  }
  return *this;
}

EmbedServer::~EmbedServer() {
  if (shutdown_) shutdown_->cancel();
}

// Nothing is spawned until every step has succeeded, so a failed start leaves no task behind and
// the acceptor's destructor closes the socket.
std::expected<EmbedServer, EmbedError> start_embed_server(runtime::Runtime& runtime, EmbedServerOptions options) {
  auto token = options.make_token ? options.make_token() : make_path_token();
  if (!token) return std::unexpected(EmbedError{EmbedError::Kind::path, token.error()});
  std::string path = "/" + *token + "/embed";

  tcp::acceptor acceptor(runtime.executor());
  const tcp::endpoint where(options.address, 0);
  boost::system::error_code ec;
  acceptor.open(where.protocol(), ec);
  // Processes the program starts later (the web views' among them) must not inherit the port.
  if (!ec && ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
    ec.assign(errno, boost::system::system_category());
  // Each step runs only if ec is still clear, so the first error is the one reported.
  if (!ec) acceptor.bind(where, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(EmbedError{EmbedError::Kind::start, ec.message()});
  // The bind asked for port 0, so the real port is known only now; it goes into the expected host
  // and the handle's address.
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(EmbedError{EmbedError::Kind::start, ec.message()});

  runtime::CancellationToken shutdown;
  std::string expected_host = bound.address().to_string() + ":" + std::to_string(bound.port());
  // path is copied because the handle needs it too, and the listener and the handle each get the
  // token, which is how dropping the handle reaches serve().
  auto listener = std::make_shared<Listener>(std::move(acceptor), path, std::move(expected_host), shutdown, std::move(options));
  auto task = runtime.spawn(run_embed_server(std::move(listener)));
  return EmbedServer(std::move(path), bound, std::move(shutdown), std::move(task));
}

// path() brings its own leading slash; embed_server_origin has to add one.
std::string embed_root_url(const EmbedServer& server) {
  return "http://" + server.addr().address().to_string() + ":" + std::to_string(server.addr().port()) + server.path();
}

std::string embed_server_origin(const EmbedServer& server) {
  return "http://" + server.addr().address().to_string() + ":" + std::to_string(server.addr().port()) + "/";
}

}  // namespace plivor::embed
