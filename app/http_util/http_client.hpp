// A small HTTPS client over libcurl for the program's own downloads (fonts, the store): one
// request at a time, redirects decided by the caller's rule, the response head before the body
// so a caller can judge status and type before it reads anything, and the body streamed in
// chunks so every read has a bound.
//
// Blocking: run it on the blocking pool, never on a scheduler thread. A Client and its
// responses belong to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url_view.hpp>

#include "app/http_util/error_chain.hpp"

namespace plivor::app::http_util {

struct Header {
  std::string name;
  std::string value;  // without the surrounding white space
};
using Headers = std::vector<Header>;

// The first header of that name, compared ignoring ASCII case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Whether a redirect to `target` (already resolved against the address that answered it) is
// followed; `requested` counts the addresses this chain has requested so far, the first one
// included. A redirect that is not followed comes back as the response itself.
using RedirectPolicy = std::function<bool(const boost::urls::url_view& target, std::size_t requested)>;

// Where plivor-dev and the tests point the client at a local stand-in: curl connect-to entries
// ("HOST:PORT:ADDR:PORT") and a CA file trusted in place of the system's store. The program
// itself never sets it.
struct Seam {
  std::vector<std::string> connect_to;
  std::string ca_file;
};

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{5000};
  // From sending a request until its body is read.
  std::chrono::milliseconds request_timeout{30000};
  // The longest wait for further data (whole seconds); zero: none.
  std::chrono::seconds read_timeout{0};
  std::string user_agent;
  RedirectPolicy redirect_policy;  // empty: never follow
  Seam seam;
};

// Where a transfer failed, for callers that tell a lost connection from other failures.
enum class FailureKind {
  connect,  // name resolution, TCP or TLS set-up
  timeout,  // any of the time-outs
  send,     // sending the request or waiting for the answer
  other,    // a request that cannot be made, a refused scheme, a broken body
};

struct TransferFailure {
  std::string text;  // the transport's one-line text, without the URL
  FailureKind kind = FailureKind::other;
};

class Response {
 public:
  struct Transfer;
  explicit Response(std::unique_ptr<Transfer> transfer);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();  // an unread body is dropped with its connection

  unsigned status() const;
  const std::string& url() const;  // the address that gave this response
  const Headers& headers() const;
  // The length the response announces, when it announces one.
  std::optional<std::uint64_t> content_length() const;

  // Hands the body to `sink` chunk by chunk until it ends; a sink that returns false stops the
  // transfer, which still counts as success. The error is the transport's text. Once only.
  std::expected<void, std::string> read_body(const std::function<bool(std::string_view chunk)>& sink);
  // The same, with where a failure arose.
  std::expected<void, TransferFailure> read_chunks(const std::function<bool(std::string_view chunk)>& sink);

 private:
  std::unique_ptr<Transfer> transfer_;
};

class Client {
 public:
  // Loads nothing and connects nowhere: the first request opens the library, and fails with
  // "cannot create an HTTP client: ..." when it cannot.
  static std::expected<Client, ErrorChain> create(ClientOptions options);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // A GET of `url` (https only) with `headers` added to the request (and to each redirect it
  // follows). Fails with the transport's text when no response head arrives, and with
  // "invalid request header `<name>`" for a name that is empty or not a token, or a value with
  // a line break or NUL.
  std::expected<Response, std::string> get(std::string_view url, const Headers& headers = {});
  // The same; a failure also says where it arose.
  std::expected<Response, TransferFailure> request(std::string_view url, const Headers& headers = {});

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plivor::app::http_util
