/*
 * Serves files from a few folders of the user's home under the asset scheme, whole or in byte
 * ranges. plan_asset() turns the URL into a path, checks it against AssetScope, opens the file and
 * checks again what was opened. It returns an AssetResponse whose body is a list of segments,
 * either literal text or spans of the open file. AssetBodyReader then copies these segments out
 * piece by piece, so file contents are not loaded whole. file_source_url() builds the URLs that
 * asset_path_from_uri() takes apart.
 */
#include "app/context/asset_protocol.hpp"

#include "app/context/asset_set.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

namespace plivor::app::context {

namespace fs = std::filesystem;

AssetScope AssetScope::for_home(const fs::path& home) {
  return {{home / ".plivor" / "data", home / ".plivor" / "cache" / "fonts" / "google"}};
}

bool AssetScope::contains(const fs::path& canonical) const {
  std::error_code ec;
  for (const auto& root : roots) {
    fs::path real_root = fs::canonical(root, ec);
    if (ec) continue;
    // Compares whole path components, not characters: with the root `.plivor/data`, a sibling
    // folder `.plivor/database` does not match. The root is canonicalized as well, since a home
    // reached through a link would otherwise never match a canonical path.
    auto [r, p] = std::mismatch(real_root.begin(), real_root.end(), canonical.begin(), canonical.end());
    // Strictly below the root: the root itself is a folder and never served.
    if (r == real_root.end() && p != canonical.end()) return true;
  }
  return false;
}

fs::path AssetScope::resolve(const fs::path& path) const {
  if (!path.is_absolute()) return {};
  // Refused as written, before canonical() could fold the `..` away. Links are resolved
  // afterwards, so a link inside a root that leads out of it fails in contains(). An empty path
  // stands for every refusal, a missing file included.
  for (const auto& part : path)
    if (part == "..") return {};
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  return contains(real) ? real : fs::path{};
}

std::expected<std::string, std::string> asset_path_from_uri(std::string_view uri) {
  const std::string prefix = std::string(asset_scheme) + "://";
  if (!uri.starts_with(prefix)) return std::unexpected("not an asset URL");
  uri.remove_prefix(prefix.size());
  const std::size_t slash = uri.find('/');
  const std::string_view authority = uri.substr(0, slash);
  if (authority != asset_host) return std::unexpected("asset URLs name the host localhost only");
  if (slash == std::string_view::npos) return std::unexpected("the asset URL names no file");
  std::string_view path = uri.substr(slash);
  // Cut before decoding, so an escaped `%3F` or `%23` stays part of the file's name instead of
  // starting a query or fragment.
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded = percent_decode(path);
  // A NUL would end the path early in every system call and name another file.
  if (decoded.find('\0') != std::string::npos) return std::unexpected("the asset path holds a NUL byte");
  return decoded;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The descriptor passes over and `other` is left with -1, which the destructor skips;
    // otherwise both objects would close the same number, by then perhaps in use for another file.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t AssetResponse::length() const {
  // Counts literal segments too, so for a multipart answer this includes the boundaries and part
  // headers.
  std::uint64_t total = 0;
  for (const auto& s : body) total += s.size();
  return total;
}

namespace {

bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be digits: from_chars stops at the first other character, and a number
  // beyond 64 bits gives an error code. `out` may have been written even when the result is false.
  return ec == std::errc() && ptr == s.data() + s.size();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void add_policy_headers(AssetResponse& r) {
  // No file of the data folder may run script or be taken for a page, whatever it holds.
  r.headers.emplace_back("Content-Security-Policy", "sandbox");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

AssetResponse error_response(int status, std::string text) {
  AssetResponse r;
  r.status = status;
  r.content_type = "text/plain";
  add_policy_headers(r);
  r.body.push_back({std::move(text)});
  return r;
}

// Both ends are inclusive, as in a Range header: 0 to 99 is 100 bytes. The caller makes sure that
// `last` is not below `first`.
AssetSegment file_span(std::uint64_t first, std::uint64_t last) { return {{}, true, first, last - first + 1}; }

}  // namespace

// Tells two outcomes apart: `valid` false means the header is ignored and the whole file is sent,
// `valid` with no ranges means nothing can be satisfied, which becomes a 416. For 1000 bytes,
// `bytes=0-99,-200` gives (0, 99) and (800, 999), while `bytes=5000-` is valid but gives no range.
ByteRanges parse_range(std::string_view header, std::uint64_t size) {
  ByteRanges result;
  header = trim(header);
  if (!header.starts_with("bytes=")) return result;
  header.remove_prefix(6);
  result.valid = true;
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view spec = trim(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return {};
    std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
    std::uint64_t first = 0, last = 0;
    if (a.empty()) {  // suffix: the last N bytes
      if (!parse_u64(b, last) || last == 0 || size == 0) continue;
      // A suffix longer than the file means the whole file; without this test the unsigned
      // subtraction would wrap around.
      first = last >= size ? 0 : size - last;
      last = size - 1;
    } else {
      if (!parse_u64(a, first)) return {};
      // Also catches every start in an empty file, so `size - 1` below cannot wrap. A range past
      // the end is merely skipped, but its end is still checked for syntax.
      if (first >= size) {
        if (!b.empty() && (!parse_u64(b, last) || last < first)) return {};
        continue;
      }
      if (b.empty()) last = size - 1;
      else if (!parse_u64(b, last) || last < first) return {};
      // An end past the file is cut to the last byte: `900-5000` of 1000 bytes becomes 900 to 999.
      if (last >= size) last = size - 1;
    }
    result.ranges.emplace_back(first, last);
  }
  return result;
}

AssetResponse plan_asset(const AssetScope& scope, std::string_view uri, std::string_view range_header) {
  auto path = asset_path_from_uri(uri);
  if (!path) return error_response(403, "asset protocol: " + path.error());
  fs::path real = scope.resolve(fs::path(*path));
  // A file that does not exist is refused here with 403 as well; the 404 below is for one that
  // passed the check but could not be opened.
  if (real.empty()) return error_response(403, "asset protocol: path not allowed");
  // Opened without following a link and without blocking (a FIFO must not hang the reader).
  FileHandle file(::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (file.get() < 0) return error_response(404, std::string("asset protocol: cannot read file: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return error_response(403, "asset protocol: not a regular file");
  // The folders may have changed since the check: confirm what was opened, not what was named.
  std::error_code ec;
  // O_NOFOLLOW guards just the last component, so a folder above it may still have been swapped
  // for a link. The kernel's link for the descriptor names the file actually held.
  fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(file.get()), ec);
  if (ec || !scope.contains(opened)) return error_response(403, "asset protocol: path not allowed");

  const auto size = static_cast<std::uint64_t>(st.st_size);
  AssetResponse r;
  r.content_type = content_type_for(real.string());
  add_policy_headers(r);
  r.headers.emplace_back("Accept-Ranges", "bytes");
  ByteRanges ranges = range_header.empty() ? ByteRanges{} : parse_range(range_header, size);
  if (!ranges.valid) {
    // An empty file gets no segment, since `size - 1` would wrap.
    if (size > 0) r.body.push_back(file_span(0, size - 1));
    r.file = std::move(file);
    return r;
  }
  std::uint64_t total = 0;
  for (auto [f, l] : ranges.ranges) total += l - f + 1;
  // A total above the file's size means overlapping ranges: `0-999` asked for twice makes 2000 of
  // 1000 bytes and is refused, which keeps a short request from asking for a huge answer.
  if (ranges.ranges.empty() || ranges.ranges.size() > max_asset_ranges || total > size) {
    AssetResponse refused = error_response(416, "asset protocol: range not satisfiable");
    refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return refused;
  }
  auto content_range = [&](std::uint64_t f, std::uint64_t l) {
    return "bytes " + std::to_string(f) + "-" + std::to_string(l) + "/" + std::to_string(size);
  };
  r.status = 206;
  if (ranges.ranges.size() == 1) {
    auto [f, l] = ranges.ranges.front();
    r.headers.emplace_back("Content-Range", content_range(f, l));
    r.body.push_back(file_span(f, l));
  } else {
    std::mt19937_64 rng{std::random_device{}()};
    const std::string boundary = "plivor-" + std::to_string(rng());
    for (auto [f, l] : ranges.ranges) {
      // Each part repeats the file's own content type, so the response's type may be replaced by
      // the multipart one only after this loop.
      r.body.push_back({"--" + boundary + "\r\nContent-Type: " + r.content_type +
                        "\r\nContent-Range: " + content_range(f, l) + "\r\n\r\n"});
      r.body.push_back(file_span(f, l));
      r.body.push_back({"\r\n"});
    }
    r.body.push_back({"--" + boundary + "--\r\n"});
    r.content_type = "multipart/byteranges; boundary=" + boundary;
  }
  r.file = std::move(file);
  return r;
}

AssetBodyReader::AssetBodyReader(AssetResponse response) : response_(std::move(response)) {}

std::expected<std::size_t, std::string> AssetBodyReader::read(char* out, std::size_t size) {
  // Moves past finished segments, and past empty ones as well, so that 0 is returned only at the
  // end of the body or for an empty buffer.
  while (segment_ < response_.body.size() && done_ == response_.body[segment_].size()) {
    ++segment_;
    done_ = 0;
  }
  if (segment_ == response_.body.size() || size == 0) return 0;
  const AssetSegment& s = response_.body[segment_];
  // One call stays within one segment and may return fewer bytes than asked for; the caller
  // repeats until it gets 0.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, s.size() - done_));
  if (!s.from_file) {
    std::memcpy(out, s.literal.data() + done_, want);
    done_ += want;
    return want;
  }
  for (;;) {
    // Reads at an explicit position, so the descriptor's own offset plays no part. With a span
    // from 800 of 200 bytes and 64 done, it asks for at most 136 bytes at 864.
    const ssize_t n = ::pread(response_.file.get(), out, want, static_cast<off_t>(s.offset + done_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string("asset protocol: cannot read file: ") + std::strerror(errno));
    // The length was fixed when the response was planned, so an early end must be an error: a 0
    // here would look like a complete body.
    if (n == 0) return std::unexpected(std::string("asset protocol: the file became shorter while it was read"));
    done_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
}

std::string file_source_url(std::string_view absolute_path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = std::string(asset_scheme) + "://" + std::string(asset_host);
  // Works on unsigned bytes, as std::isalnum is undefined for negative values and the shift must
  // give an index from 0 to 15. A space becomes `%20`, a two-byte UTF-8 character two escapes; `/`
  // stays, so the path keeps its parts.
  for (unsigned char c : absolute_path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the percent sign. An incomplete or invalid escape such as `%2` at
    // the end or `%2G` is copied as it stands. Decoding is a single pass: `%2520` becomes `%20`,
    // not a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      unsigned value = 0;
      auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (ec == std::errc() && p == text.data() + i + 3) {
        out += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace plivor::app::context
