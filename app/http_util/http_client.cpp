/*
 * Performs HTTPS GET requests with libcurl's multi interface, driven on the calling thread.
 * Client::request checks the headers, starts a transfer and drives it until the final response
 * head is in; the body stays paused until the Response is asked for it. Redirects are followed
 * here, one new transfer per hop, so that the client's policy can judge each target. A Response
 * owns its transfer and shares the multi handle with the client. The libcurl table is filled by
 * the client's first request, before any handle is made.
 */
#include "app/http_util/http_client.hpp"

#include "app/http_util/curl_library.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <charconv>
#include <utility>

namespace plivor::app::http_util {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The result points into the argument. Line ends are cut at the back because libcurl hands over
// header lines with their CRLF.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// RFC 9110 token characters.
bool is_token(std::string_view s) {
  // An empty name would otherwise pass, as the loop finds nothing wrong with it.
  if (s.empty()) return false;
  for (const char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::expected<void, std::string> check_request_headers(const Headers& headers) {
  for (const Header& h : headers) {
    // A line break in a value would start another header line. The explicit length 3 keeps the NUL
    // in the search set; without it the literal would end before the NUL.
    if (!is_token(h.name) || h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return std::unexpected("invalid request header `" + h.name + "`");
  }
  return {};
}

// Other 3xx codes, such as 304, are handed to the caller as ordinary responses.
bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// TLS handshake and certificate errors count as connect, since no request has been sent by then. A
// connection attempt that runs out of time arrives as CURLE_OPERATION_TIMEDOUT and so counts as
// timeout, not connect.
FailureKind failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
      return FailureKind::connect;
    case CURLE_OPERATION_TIMEDOUT: return FailureKind::timeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return FailureKind::send;
    default: return FailureKind::other;
  }
}

// Construct it only after curl::load() has succeeded, because the initialiser calls through the
// table. The handle may still be null, which prepare() checks.
struct MultiHandle {
  CURLM* handle = curl::api().multi_init();
  ~MultiHandle() {
    if (handle != nullptr) curl::api().multi_cleanup(handle);
  }
};

}  // namespace

// Names match without regard to case and the first of several equal ones wins. The view points
// into the headers and lasts no longer than they do.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (iequals(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

// One request on the client's multi handle: the easy handle, what its callbacks have seen, and
// the loop that drives it. The multi handle keeps the connections, so requests of one client
// share them.
struct Response::Transfer {
  // Shared, so that the multi handle is still there when the destructor takes the easy handle out
  // of it.
  std::shared_ptr<MultiHandle> multi;
  CURL* easy = nullptr;
  // libcurl keeps the pointer rather than a copy, so the list has to last as long as the easy
  // handle.
  curl_slist* request_headers = nullptr;
  std::string url;
  char error_buffer[CURL_ERROR_SIZE] = {};

  unsigned status = 0;
  Headers headers;
  // Set at the blank line that ends a final head (status 200 or above); request() waits for it.
  bool head_done = false;

  bool body_wanted = false;
  // Borrowed from the caller and set only while read_chunks runs.
  const std::function<bool(std::string_view)>* sink = nullptr;
  // The sink asked for the end. It tells a wanted stop from a failure, since libcurl reports an
  // error for both.
  bool stopped = false;

  bool done = false;
  CURLcode result = CURLE_OK;

  Transfer(std::shared_ptr<MultiHandle> m, std::string u) : multi(std::move(m)), url(std::move(u)) {}
  // libcurl holds this object's address for its callbacks and error buffer, so it must stay in
  // place. Moving a Response moves only the pointer to it.
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) {
      // The easy handle leaves the multi handle before it is cleaned up, and the header list is
      // freed once nothing uses it any more.
      curl::api().multi_remove_handle(multi->handle, easy);
      curl::api().easy_cleanup(easy);
    }
    curl::api().slist_free_all(request_headers);
  }

  // libcurl calls this once per complete header line. The data has no closing NUL, hence the view
  // with a length.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim (1xx) block before it is forgotten.
      t->headers.clear();
      t->status = 0;
      const std::size_t sp = line.find(' ');
      if (sp != std::string_view::npos) {
        // For "HTTP/1.1 200 OK" the rest is "200 OK", and the number parse stops at the space with
        // 200. A line without a number leaves the status at 0.
        const std::string_view rest = line.substr(sp + 1);
        std::from_chars(rest.data(), rest.data() + rest.size(), t->status);
      }
    } else if (line == "\r\n" || line == "\n") {
      // The blank line after a 103 does not count as the end of the head; the one after the final
      // status does.
      if (t->status >= 200) t->head_done = true;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      // Splits at the first colon, so a value may hold more of them. Repeated headers stay
      // separate entries in the order they arrived.
      t->headers.push_back({std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Until the caller asks for the body, libcurl keeps it and hands it over again on resume.
    if (!t->body_wanted) return CURL_WRITEFUNC_PAUSE;
    if (t->sink == nullptr || !(*t->sink)(std::string_view(data, size * count))) {
      t->stopped = true;
      // A count other than the one offered makes libcurl end the transfer with a write error.
      return 0;
    }
    return size * count;
  }

  void collect_done() {
    int left = 0;
    while (CURLMsg* msg = curl::api().multi_info_read(multi->handle, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        done = true;
        result = msg->data.result;
      }
    }
  }

  // Drives the transfer until it ends or the predicate holds. The predicate is tested first, so a
  // condition already met costs no network work.
  template <class Pred>
  void drive_until(Pred enough) {
    while (!done && !enough()) {
      int running = 0;
      if (curl::api().multi_perform(multi->handle, &running) != CURLM_OK) {
        done = true;
        // No transfer result exists in this case; this code gives error_text() something to say
        // and maps to FailureKind::other.
        result = CURLE_FAILED_INIT;
        break;
      }
      collect_done();
      // Checked again before the poll, so that a head which has just arrived is not held up by the
      // wait.
      if (done || enough()) break;
      // Returns early on socket activity; 100 ms is the longest wait before libcurl gets to run
      // again.
      curl::api().multi_poll(multi->handle, nullptr, 0, 100, nullptr);
    }
  }

  std::string error_text() const {
    // The buffer holds the detail of this transfer when libcurl wrote one; the general text for
    // the code is the fallback.
    if (error_buffer[0] != '\0') return error_buffer;
    return curl::api().easy_strerror(result);
  }
};

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

// The accessors need a transfer, so they must not be called on a Response that was moved from.
unsigned Response::status() const { return transfer_->status; }
const std::string& Response::url() const { return transfer_->url; }
const Headers& Response::headers() const { return transfer_->headers; }

std::optional<std::uint64_t> Response::content_length() const {
  const auto value = find_header(transfer_->headers, "content-length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  // The whole value has to be one number in range: "1024" gives 1024, while "12, 12", "-1" and an
  // overflowing value give nothing.
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

// Same as read_chunks, but keeps only the text of a failure.
std::expected<void, std::string> Response::read_body(const std::function<bool(std::string_view)>& sink) {
  auto read = read_chunks(sink);
  if (!read) return std::unexpected(std::move(read.error().text));
  return {};
}

// Blocks until the body has ended, the sink has returned false or the transfer has failed. It
// works once per response, as the chunks are handed over and not kept.
std::expected<void, TransferFailure> Response::read_chunks(const std::function<bool(std::string_view)>& sink) {
  Transfer& t = *transfer_;
  if (t.body_wanted) return std::unexpected(TransferFailure{"the body was read before", FailureKind::other});
  // This flag and the sink are set before the resume, because libcurl may deliver the held data
  // from inside easy_pause.
  t.body_wanted = true;
  t.sink = &sink;
  curl::api().easy_pause(t.easy, CURLPAUSE_CONT);
  t.drive_until([] { return false; });
  t.sink = nullptr;
  // A stop by the sink is a success, and it is tested first because the result then holds the
  // write error.
  if (t.stopped || t.result == CURLE_OK) return {};
  return std::unexpected(TransferFailure{t.error_text(), failure_kind(t.result)});
}

struct Client::Impl {
  ClientOptions options;
  // Made at the first request, which opens the library: a client made at start-up and never
  // used costs nothing.
  std::shared_ptr<MultiHandle> multi;
  curl_slist* connect_to = nullptr;

  ~Impl() {
    // The list is filled only after the library was loaded, so a client that was never used does
    // not call through an empty table.
    if (connect_to != nullptr) curl::api().slist_free_all(connect_to);
  }

  std::expected<void, std::string> prepare() {
    if (multi) return {};
    if (auto loaded = curl::load(); !loaded) return std::unexpected("cannot create an HTTP client: " + loaded.error());
    const curl::Api& c = curl::api();
    for (const std::string& entry : options.seam.connect_to) {
      // A failed append returns null and leaves the old list intact, so the head is replaced only
      // after the check and the destructor can still free it.
      curl_slist* next = c.slist_append(connect_to, entry.c_str());
      if (next == nullptr) return std::unexpected(std::string("cannot create an HTTP client"));
      connect_to = next;
    }
    auto made = std::make_shared<MultiHandle>();
    if (made->handle == nullptr) return std::unexpected(std::string("cannot create an HTTP client"));
    // Assigned last, as a set handle is what lets later requests skip this set-up.
    multi = std::move(made);
    return {};
  }

  // Sets up a transfer and adds it to the multi handle; its network work is done in drive_until.
  // The transfer owns its handles from the moment they are made, so each early return frees them.
  std::expected<std::unique_ptr<Response::Transfer>, std::string> start(const std::string& url, const Headers& headers) {
    if (auto ready = prepare(); !ready) return std::unexpected(std::move(ready.error()));
    const curl::Api& c = curl::api();
    auto t = std::make_unique<Response::Transfer>(multi, url);
    t->easy = c.easy_init();
    if (t->easy == nullptr) return std::unexpected(std::string("cannot create a transfer"));
    CURL* e = t->easy;
    for (const Header& h : headers) {
      // "Name;" is curl's form of a header sent with an empty value.
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      curl_slist* next = c.slist_append(t->request_headers, line.c_str());
      if (next == nullptr) return std::unexpected(std::string("cannot create a transfer"));
      t->request_headers = next;
    }
    if (t->request_headers != nullptr) c.easy_setopt(e, CURLOPT_HTTPHEADER, t->request_headers);
    c.easy_setopt(e, CURLOPT_URL, url.c_str());
    // Redirect hops pass through here as well, so the limit to https applies to their targets too.
    c.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    // libcurl must not follow redirects itself, or the redirect policy would not see them.
    c.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which does not suit a program with
    // several threads.
    c.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // Covers the whole transfer, body included; libcurl takes zero as no limit.
    c.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.request_timeout.count()));
    if (options.read_timeout.count() > 0) {
      // Less than a byte a second for that long ends the transfer as a time-out.
      c.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
      c.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.read_timeout.count()));
    }
    c.easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
    c.easy_setopt(e, CURLOPT_HEADERFUNCTION, &Response::Transfer::on_header);
    c.easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    c.easy_setopt(e, CURLOPT_WRITEFUNCTION, &Response::Transfer::on_body);
    c.easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    if (!options.user_agent.empty()) c.easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (connect_to != nullptr) {
      c.easy_setopt(e, CURLOPT_CONNECT_TO, connect_to);
      // A stand-in is reached directly, never through a proxy of the environment.
      c.easy_setopt(e, CURLOPT_NOPROXY, "*");
    }
    if (!options.seam.ca_file.empty()) c.easy_setopt(e, CURLOPT_CAINFO, options.seam.ca_file.c_str());
    if (c.multi_add_handle(multi->handle, e) != CURLM_OK) return std::unexpected(std::string("cannot start a transfer"));
    return t;
  }
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

// Does not touch libcurl, so a library that cannot be loaded shows up at the first request and not
// here.
std::expected<Client, ErrorChain> Client::create(ClientOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  return Client(std::move(impl));
}

std::expected<Response, std::string> Client::get(std::string_view url, const Headers& headers) {
  auto response = request(url, headers);
  if (!response) return std::unexpected(std::move(response.error().text));
  return std::move(*response);
}

std::expected<Response, TransferFailure> Client::request(std::string_view start_url, const Headers& headers) {
  if (auto checked = check_request_headers(headers); !checked) {
    return std::unexpected(TransferFailure{std::move(checked.error()), FailureKind::other});
  }
  std::string url(start_url);
  // Counts the requests made so far: the policy sees 1 at the first redirect and 2 at the second.
  // The policy is the only bound on the number of hops.
  for (std::size_t requested = 1;; ++requested) {
    auto started = impl_->start(url, headers);
    if (!started) return std::unexpected(TransferFailure{std::move(started.error()), FailureKind::other});
    std::unique_ptr<Response::Transfer> t = std::move(*started);
    // Returns with the body still unread; libcurl holds it paused until read_chunks.
    t->drive_until([&] { return t->head_done; });
    if (!t->head_done) {
      if (t->result == CURLE_OK) {
        return std::unexpected(TransferFailure{"the connection closed before a response arrived", FailureKind::send});
      }
      return std::unexpected(TransferFailure{t->error_text(), failure_kind(t->result)});
    }
    Response response(std::move(t));
    // Without a policy the redirect itself is the answer, as it is below when its Location is
    // missing, cannot be parsed or is refused.
    if (!is_redirect(response.status()) || !impl_->options.redirect_policy) return response;
    const auto location = find_header(response.headers(), "location");
    if (!location) return response;
    const auto base = boost::urls::parse_uri(url);
    const auto ref = boost::urls::parse_uri_reference(*location);
    if (!base || !ref) return response;
    boost::urls::url target;
    // A relative Location is resolved against the URL just requested: from path /a/b, "c" leads to
    // /a/c.
    if (!boost::urls::resolve(*base, *ref, target)) return response;
    // A fragment is not part of what is sent to a server.
    target.remove_fragment();
    target.normalize();  // lower-case scheme and host, as a browser would request them
    if (!impl_->options.redirect_policy(target, requested)) return response;
    // The target owns its text, so the URL that base points into can be replaced here.
    url = std::string(target.buffer());
  }
}

}  // namespace plivor::app::http_util
