// The asset protocol: files of the data folder's scope served to the pages, streamed, with byte
// ranges. Planning a response touches the file system and may block on it: run it off the main
// thread. Any thread; one reader per body.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plivor::app::context {

inline constexpr std::string_view asset_scheme = "asset";
// The only host the protocol answers: "asset://localhost/<absolute path>".
inline constexpr std::string_view asset_host = "localhost";
// More ranges than this in one request are refused (416), and so are ranges that together ask
// for more bytes than the file holds: a request can never make the answer larger than the file.
inline constexpr std::size_t max_asset_ranges = 16;

// The folders under which any file at any depth may be served.
struct AssetScope {
  std::vector<std::filesystem::path> roots;
  // `home` is the folder that holds ".plivor".
  static AssetScope for_home(const std::filesystem::path& home);
  // The canonical file when `path` is absolute, free of "..", exists and resolves inside a
  // root (links followed, then checked); else empty.
  std::filesystem::path resolve(const std::filesystem::path& path) const;
  // Whether a canonical path lies strictly below a root.
  bool contains(const std::filesystem::path& canonical) const;
};

// The file path an asset URL names, percent-decoded; query and fragment are not part of it.
// Refused (the text says why): another scheme, a host other than "localhost" (a port or user
// included), a path holding NUL, a relative path.
std::expected<std::string, std::string> asset_path_from_uri(std::string_view uri);

// An open file descriptor, closed with its owner.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// One piece of a response body: literal bytes, or a span of the response's file.
struct AssetSegment {
  std::string literal;
  bool from_file = false;
  std::uint64_t offset = 0, length = 0;
  std::uint64_t size() const { return from_file ? length : literal.size(); }
};

struct AssetResponse {
  int status = 200;
  std::string content_type;
  // Every response, errors included, carries the sandbox policy and nosniff.
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<AssetSegment> body;
  FileHandle file;  // open while the body reads from it
  std::uint64_t length() const;
};

// Plans the answer to one request URL with an optional Range header; nothing of the file is read.
AssetResponse plan_asset(const AssetScope& scope, std::string_view uri, std::string_view range_header);

// Reads a planned body in order, at most the planned bytes, never the whole file at once.
class AssetBodyReader {
 public:
  explicit AssetBodyReader(AssetResponse response);
  // Up to `size` bytes into `out`; 0 at the end. A file that shrank or cannot be read is an
  // error text, so a short file never passes for a whole one.
  std::expected<std::size_t, std::string> read(char* out, std::size_t size);
  const AssetResponse& response() const { return response_; }

 private:
  AssetResponse response_;
  std::size_t segment_ = 0;
  std::uint64_t done_ = 0;  // bytes of the current segment already read
};

// The URL the front end uses for a file ("asset://localhost/" + the percent-encoded path).
std::string file_source_url(std::string_view absolute_path);
// Decodes %XX escapes; a malformed escape stays as it is.
std::string percent_decode(std::string_view text);

// One "bytes=" header against a file size: the inclusive ranges, or empty when unsatisfiable or
// malformed (`valid` false means the header was not understood and the whole file is served).
struct ByteRanges {
  bool valid = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
};
ByteRanges parse_range(std::string_view header, std::uint64_t size);

}  // namespace plivor::app::context
