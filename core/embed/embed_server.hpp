// The private media embed server: HTTP on 127.0.0.1 at a port the system picks, answering only
// on "/<token>/embed", so that only the front end, which learns the root URL from the start-up
// snapshot, can address it. One start per process; it serves until its handle is dropped and
// is never restarted.
//
// Only the user the program runs as is served: another user's connection is closed before a
// byte is read. Bounds: request heads up to 128 KiB, 5 s for a complete head, 30 s of idleness
// between requests, 256 open connections (at the bound a new connection takes the place of the
// one that has waited longest for a request head, else it is answered 503); dropping the handle stops
// accepting at once, lets answers in progress finish and cuts what is still open after 2 s. A
// stop, by the handle or by the runtime, logs nothing.
//
// Threads: start_embed_server on any thread but the runtime's own (it returns once bound and
// spawned); the handle may be dropped from any thread.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/local_server/peer_owner.hpp"
#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"

namespace plivor::embed {

inline constexpr std::string_view kEmbedTarget = "plivor_core::embed";

struct EmbedError {
  enum class Kind { path, start };
  Kind kind = Kind::start;
  std::string cause;  // the random source's or the system's own text
  std::string message() const;
};

struct EmbedServerOptions {
  // Tests replace these to see the start fail; nothing else changes them.
  std::function<std::expected<std::string, std::string>()> make_token;  // empty: libsodium
  boost::asio::ip::address address = boost::asio::ip::address_v4::loopback();

  std::shared_ptr<local_server::PeerOwnerLookup> peers;  // empty: the system's lookup
  uid_t owner = static_cast<uid_t>(-1);                   // -1: the process's effective uid

  std::size_t head_limit = 128 * 1024;
  std::chrono::milliseconds head_timeout{5'000};
  std::chrono::milliseconds idle_timeout{30'000};
  std::chrono::milliseconds write_timeout{10'000};
  std::chrono::milliseconds stop_deadline{2'000};
  std::size_t max_connections = 256;
  std::chrono::milliseconds replace_after{0};  // how long a wait must last before it can be replaced
};

class EmbedServer {
 public:
  EmbedServer(EmbedServer&& other) noexcept;
  EmbedServer& operator=(EmbedServer&& other) noexcept;
  EmbedServer(const EmbedServer&) = delete;
  EmbedServer& operator=(const EmbedServer&) = delete;
  // Cancels the shutdown token; the serving task drains and ends on its own.
  ~EmbedServer();

  const std::string& path() const { return path_; }
  const boost::asio::ip::tcp::endpoint& addr() const { return addr_; }
  // The serving task; never awaited by the program, only by tests that watch the stop.
  const runtime::TaskHandle<void>& task() const { return task_; }

 private:
  friend std::expected<EmbedServer, EmbedError> start_embed_server(runtime::Runtime&, EmbedServerOptions);
  EmbedServer(std::string path, boost::asio::ip::tcp::endpoint addr, runtime::CancellationToken shutdown,
              runtime::TaskHandle<void> task);

  std::string path_;
  boost::asio::ip::tcp::endpoint addr_;
  std::optional<runtime::CancellationToken> shutdown_;  // none once moved from
  runtime::TaskHandle<void> task_;
};

std::expected<EmbedServer, EmbedError> start_embed_server(runtime::Runtime& runtime, EmbedServerOptions options = {});

// "http://127.0.0.1:<port>/<token>/embed": the snapshot's embed root.
std::string embed_root_url(const EmbedServer& server);
// "http://127.0.0.1:<port>/": the referrer a player framed by the page sends.
std::string embed_server_origin(const EmbedServer& server);

}  // namespace plivor::embed
