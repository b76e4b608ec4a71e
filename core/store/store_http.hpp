// All network traffic of the Community Store goes through this one interface: a conditional GET
// of a small body, and a streamed download into a file. The implementation lives in the program
// (app/store_http) and talks to the store's host and GitHub's four content hosts only.
//
// Threads: any number of operations may run at once, from any task; the arguments are borrowed
// until the operation ends.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "core/store/store_error.hpp"
#include "core/text/url/url.hpp"

namespace plivor::store {

// The body limits the store's callers pass.
inline constexpr std::uint64_t catalog_body_limit = 8'388'608;
inline constexpr std::uint64_t signature_body_limit = 4'096;
inline constexpr std::uint64_t detail_body_limit = 1'048'576;
inline constexpr std::uint64_t theme_file_body_limit = 524'288;
inline constexpr std::uint64_t plugin_archive_limit = 52'428'800;

struct NotModified {};
struct Fetched {
  std::string body;
  std::optional<std::string> etag;  // only when it is visible ASCII
};
using StoreGetOutcome = std::variant<NotModified, Fetched>;

// Bytes received so far and the announced total. Called between chunks, on the thread that runs
// the transfer; it must not block.
using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

class StoreHttp {
 public:
  virtual ~StoreHttp() = default;

  // A GET of `url`, with `If-None-Match: <etag>` when one is given; 304 is NotModified.
  virtual boost::asio::awaitable<std::expected<StoreGetOutcome, FetchError>> get(const text::Url& url,
                                                                                  std::optional<std::string> etag,
                                                                                  std::uint64_t max_bytes) = 0;
  // Streams the body into `dest` (through `dest` with the extension "part") and answers the bytes
  // written; an earlier `dest` is replaced only on success.
  virtual boost::asio::awaitable<std::expected<std::uint64_t, FetchError>> download(const text::Url& url,
                                                                                     std::filesystem::path dest,
                                                                                     std::uint64_t max_bytes,
                                                                                     DownloadProgress progress) = 0;
};

}  // namespace plivor::store
