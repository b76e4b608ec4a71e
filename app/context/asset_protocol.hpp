// The asset protocol: files of the data folder's scope served to the pages, with byte ranges.
// Pure apart from reading the file; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plivor::app::context {

inline constexpr std::string_view asset_scheme = "asset";

// The folders under which any file at any depth may be served.
struct AssetScope {
  std::vector<std::filesystem::path> roots;
  // `home` is the folder that holds ".plivor".
  static AssetScope for_home(const std::filesystem::path& home);
  // The canonical file when `path` is absolute, free of "..", exists and resolves inside a
  // root (links followed, then checked); else empty.
  std::filesystem::path resolve(const std::filesystem::path& path) const;
};

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers one request path (percent-decoded, absolute file path) with an optional Range header.
AssetResponse serve_asset(const AssetScope& scope, std::string_view file_path, std::string_view range_header);

// The URL the front end uses for a file ("asset://localhost/" + the percent-encoded path).
std::string file_source_url(std::string_view absolute_path);
// The inverse for the request handler: the decoded path of an asset URL's path part.
std::string percent_decode(std::string_view text);

// One "bytes=" header against a file size: the inclusive ranges, or empty when unsatisfiable or
// malformed (`valid` false means the header was not understood and the whole file is served).
struct ByteRanges {
  bool valid = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
};
ByteRanges parse_range(std::string_view header, std::uint64_t size);

}  // namespace plivor::app::context
