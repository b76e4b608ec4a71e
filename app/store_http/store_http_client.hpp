// The store's HTTP handle: requests to the store endpoint's host go through a client that never
// follows a redirect; requests to GitHub's four content hosts through one that follows at most
// two redirects between them; anything else is refused before a byte is sent. Both clients are
// https only and introduce themselves as "plivor/<version>".
//
// Threads: any number of gets and downloads may run at once from any task; each transfer runs on
// the runtime's blocking pool on a client of its own, taken from that host kind's idle clients
// (which keep their connections) or made for it.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url_view.hpp>

#include "app/http_util/error_chain.hpp"
#include "app/http_util/http_client.hpp"
#include "core/runtime/runtime.hpp"
#include "core/store/store_http.hpp"

namespace plivor::app::store_http {

// GitHub's web, archive-download, raw-content and release-asset hosts.
inline constexpr std::string_view github_hosts[] = {"github.com", "codeload.github.com", "raw.githubusercontent.com",
                                                    "objects.githubusercontent.com"};

// Follow a redirect of the download client only to one of GitHub's hosts, and only while the
// chain has requested at most two addresses.
bool store_redirect_policy(const boost::urls::url_view& target, std::size_t requested);

class StoreHttpClient final : public store::StoreHttp {
 public:
  // Builds the store client, then the download client; "cannot build the store HTTP client" or
  // "cannot build the download HTTP client" with the library's error beneath. `seam` is for
  // plivor-dev and tests only. The runtime outlives the handle.
  static std::expected<std::shared_ptr<StoreHttpClient>, http_util::ErrorChain> create(
      runtime::Runtime& runtime, std::string store_host, const http_util::Seam& seam = {});

  boost::asio::awaitable<std::expected<store::StoreGetOutcome, store::FetchError>> get(
      const text::Url& url, std::optional<std::string> etag, std::uint64_t max_bytes) override;
  boost::asio::awaitable<std::expected<std::uint64_t, store::FetchError>> download(
      const text::Url& url, std::filesystem::path dest, std::uint64_t max_bytes,
      store::DownloadProgress progress) override;

  // The blocking halves, on the calling thread.
  std::expected<store::StoreGetOutcome, store::FetchError> get_blocking(const text::Url& url,
                                                                        const std::optional<std::string>& etag,
                                                                        std::uint64_t max_bytes);
  std::expected<std::uint64_t, store::FetchError> download_blocking(const text::Url& url,
                                                                    const std::filesystem::path& dest,
                                                                    std::uint64_t max_bytes,
                                                                    const store::DownloadProgress& progress);

 private:
  // The idle clients of one configuration. A transfer borrows one for its whole length (a
  // libcurl handle serves one thread at a time), so transfers never wait for each other.
  class Pool {
   public:
    class Lease;
    Pool(http_util::ClientOptions options, http_util::Client first);
    std::expected<Lease, store::FetchError> take();

   private:
    void give_back(http_util::Client client);
    http_util::ClientOptions options_;
    std::mutex mutex_;
    std::vector<http_util::Client> idle_;
  };

  StoreHttpClient(runtime::Runtime& runtime, std::string store_host, http_util::ClientOptions store_options,
                  http_util::Client store_client, http_util::ClientOptions download_options,
                  http_util::Client download_client);

  // The client for this URL's host, or the refusal.
  std::expected<Pool*, store::FetchError> check_store_request_host(const text::Url& url);

  runtime::Runtime& runtime_;
  std::string store_host_;
  Pool store_client_;
  Pool download_client_;
};

// The temporary name of a download: `dest` with the extension "part".
std::filesystem::path part_path(const std::filesystem::path& dest);

}  // namespace plivor::app::store_http
