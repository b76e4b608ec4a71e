#include "app/store_http/store_http_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "app/http_util/http_util.hpp"
#include "plivor/version.hpp"

namespace plivor::app::store_http {

namespace fs = std::filesystem;
using store::FetchError;

namespace {

bool is_github_host(std::string_view host) {
  return std::ranges::find(github_hosts, host) != std::end(github_hosts);
}

std::string host_of(const text::Url& url) { return url.host.value_or(std::string()); }

// A lost connection is Offline, naming the host; every other failure is Other with its text.
FetchError classify_store_request_error(const http_util::TransferFailure& failure, const text::Url& url) {
  if (failure.kind == http_util::FailureKind::other) return FetchError::other(failure.text);
  return FetchError::offline(host_of(url), failure.text);
}

// Visible ASCII and tab, as a header value may carry.
bool is_visible_ascii(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}
bool is_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

bool store_redirect_policy(const boost::urls::url_view& target, std::size_t requested) {
  if (!target.has_authority() || target.host().empty()) return false;
  if (requested > 2) return false;
  return is_github_host(target.host());
}

fs::path part_path(const fs::path& dest) {
  fs::path part = dest;
  part.replace_extension("part");
  return part;
}

// Idle clients kept per configuration beyond this many are closed: a burst of requests leaves
// no more open connections behind than steady use needs.
constexpr std::size_t idle_client_cap = 4;

class StoreHttpClient::Pool::Lease {
 public:
  Lease(Pool& pool, http_util::Client client) : pool_(&pool), client_(std::move(client)) {}
  Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)), client_(std::move(other.client_)) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (pool_ != nullptr) pool_->give_back(std::move(client_));
  }
  http_util::Client& client() { return client_; }

 private:
  Pool* pool_;
  http_util::Client client_;
};

StoreHttpClient::Pool::Pool(http_util::ClientOptions options, http_util::Client first) : options_(std::move(options)) {
  idle_.push_back(std::move(first));
}

std::expected<StoreHttpClient::Pool::Lease, FetchError> StoreHttpClient::Pool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      http_util::Client client = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(client));
    }
  }
  auto made = http_util::Client::create(options_);
  if (!made) return std::unexpected(FetchError::other(made.error().text()));
  return Lease(*this, std::move(*made));
}

void StoreHttpClient::Pool::give_back(http_util::Client client) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < idle_client_cap) idle_.push_back(std::move(client));
}

StoreHttpClient::StoreHttpClient(runtime::Runtime& runtime, std::string store_host,
                                 http_util::ClientOptions store_options, http_util::Client store_client,
                                 http_util::ClientOptions download_options, http_util::Client download_client)
    : runtime_(runtime),
      store_host_(std::move(store_host)),
      store_client_(std::move(store_options), std::move(store_client)),
      download_client_(std::move(download_options), std::move(download_client)) {}

std::expected<std::shared_ptr<StoreHttpClient>, http_util::ErrorChain> StoreHttpClient::create(
    runtime::Runtime& runtime, std::string store_host, const http_util::Seam& seam) {
  const std::string agent = "plivor/" + std::string(plivor::version_text);
  const http_util::ClientOptions store_options{.connect_timeout = std::chrono::seconds(5),
                                               .request_timeout = std::chrono::seconds(30),
                                               .user_agent = agent,
                                               .redirect_policy = {},  // a redirect is the answer itself
                                               .seam = seam};
  auto store = http_util::Client::create(store_options);
  if (!store) return std::unexpected(http_util::ErrorChain("cannot build the store HTTP client", store.error()));
  const http_util::ClientOptions download_options{.connect_timeout = std::chrono::seconds(5),
                                                  .request_timeout = std::chrono::seconds(300),
                                                  .read_timeout = std::chrono::seconds(30),
                                                  .user_agent = agent,
                                                  .redirect_policy = &store_redirect_policy,
                                                  .seam = seam};
  auto download = http_util::Client::create(download_options);
  if (!download) return std::unexpected(http_util::ErrorChain("cannot build the download HTTP client", download.error()));
  return std::shared_ptr<StoreHttpClient>(new StoreHttpClient(runtime, std::move(store_host), store_options,
                                                              std::move(*store), download_options, std::move(*download)));
}

std::expected<StoreHttpClient::Pool*, FetchError> StoreHttpClient::check_store_request_host(const text::Url& url) {
  const std::string host = host_of(url);
  if (host == store_host_) return &store_client_;
  if (is_github_host(host)) return &download_client_;
  return std::unexpected(
      FetchError::other(url.serialize() + " is not on the store or a GitHub content host; refusing the request"));
}

std::expected<store::StoreGetOutcome, FetchError> StoreHttpClient::get_blocking(const text::Url& url,
                                                                                const std::optional<std::string>& etag,
                                                                                std::uint64_t max_bytes) {
  auto chosen = check_store_request_host(url);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::string address = url.serialize();
  http_util::Headers headers;
  if (etag) {
    if (!is_header_value(*etag)) return std::unexpected(FetchError::other("the entity tag is not a valid header value"));
    headers.push_back({"If-None-Match", *etag});
  }
  auto lease = (*chosen)->take();
  if (!lease) return std::unexpected(std::move(lease.error()));
  auto response = lease->client().request(address, headers);
  if (!response) return std::unexpected(classify_store_request_error(response.error(), url));
  const unsigned status = response->status();
  if (status == 304) return store::NotModified{};
  if (status < 200 || status > 299) return std::unexpected(FetchError::http_status(address, static_cast<std::uint16_t>(status)));
  std::optional<std::string> tag;
  if (const auto value = http_util::find_header(response->headers(), "etag"); value && is_visible_ascii(*value)) {
    tag = std::string(*value);
  }
  constexpr std::string_view label = "store response";
  auto body = http_util::read_body_limited(std::move(*response), max_bytes, label);
  if (!body) {
    // An empty answer is no oversized one, whatever the shared reader's wording joins.
    if (body.error().message == std::string(label) + " was empty or exceeded the size limit") {
      return std::unexpected(FetchError::other("the response from " + address + " is empty"));
    }
    if (body.error().message.find("size limit") != std::string::npos) {
      return std::unexpected(FetchError::too_large("the response", max_bytes));
    }
    return std::unexpected(FetchError::other(body.error().message));
  }
  return store::Fetched{std::move(*body), std::move(tag)};
}

std::expected<std::uint64_t, FetchError> StoreHttpClient::download_blocking(const text::Url& url, const fs::path& dest,
                                                                            std::uint64_t max_bytes,
                                                                            const store::DownloadProgress& progress) {
  auto chosen = check_store_request_host(url);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::string address = url.serialize();
  auto lease = (*chosen)->take();
  if (!lease) return std::unexpected(std::move(lease.error()));
  auto response = lease->client().request(address);
  if (!response) return std::unexpected(classify_store_request_error(response.error(), url));
  const unsigned status = response->status();
  if (status < 200 || status > 299) return std::unexpected(FetchError::http_status(address, static_cast<std::uint16_t>(status)));
  const std::optional<std::uint64_t> total = response->content_length();
  if (total && *total > max_bytes) return std::unexpected(FetchError::too_large("the archive", max_bytes));

  const fs::path part = part_path(dest);
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(FetchError::io(part, errno_text(errno)));
  std::uint64_t received = 0;
  std::optional<FetchError> failed;
  auto read = response->read_chunks([&](std::string_view chunk) {
    received = chunk.size() > std::numeric_limits<std::uint64_t>::max() - received ? std::numeric_limits<std::uint64_t>::max()
                                                                                   : received + chunk.size();
    if (received > max_bytes) {
      failed = FetchError::too_large("the archive", max_bytes);
      return false;
    }
    for (std::size_t done = 0; done < chunk.size();) {
      const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = FetchError::io(part, errno_text(errno));
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    if (progress) progress(received, total);
    return true;
  });
  // A body that broke off counts as a lost connection only when a time-out ended it.
  if (!failed && !read) {
    failed = read.error().kind == http_util::FailureKind::timeout ? FetchError::offline(host_of(url), read.error().text)
                                                                   : FetchError::other(read.error().text);
  }
  // Every write has completed once the file is closed without an error.
  if (::close(fd) != 0 && !failed) failed = FetchError::io(part, errno_text(errno));
  if (failed) {
    ::unlink(part.c_str());
    return std::unexpected(std::move(*failed));
  }
  if (::rename(part.c_str(), dest.c_str()) != 0) return std::unexpected(FetchError::io(dest, errno_text(errno)));
  return received;
}

boost::asio::awaitable<std::expected<store::StoreGetOutcome, FetchError>> StoreHttpClient::get(
    const text::Url& url, std::optional<std::string> etag, std::uint64_t max_bytes) {
  co_return co_await runtime_.run_blocking([&] { return get_blocking(url, etag, max_bytes); });
}

boost::asio::awaitable<std::expected<std::uint64_t, FetchError>> StoreHttpClient::download(
    const text::Url& url, fs::path dest, std::uint64_t max_bytes, store::DownloadProgress progress) {
  co_return co_await runtime_.run_blocking([&] { return download_blocking(url, dest, max_bytes, progress); });
}

}  // namespace plivor::app::store_http
