#include "app/context/asset_protocol.hpp"

#include "app/context/asset_set.hpp"
#include "core/files/read_file.hpp"

#include <charconv>
#include <fstream>
#include <optional>
#include <random>

namespace plivor::app::context {

namespace fs = std::filesystem;

AssetScope AssetScope::for_home(const fs::path& home) {
  return {{home / ".plivor" / "data", home / ".plivor" / "cache" / "fonts" / "google"}};
}

fs::path AssetScope::resolve(const fs::path& path) const {
  if (!path.is_absolute()) return {};
  for (const auto& part : path)
    if (part == "..") return {};
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  for (const auto& root : roots) {
    fs::path real_root = fs::canonical(root, ec);
    if (ec) continue;
    auto [r, p] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
    // Strictly below the root: the root itself is a folder and never served.
    if (r == real_root.end() && p != real.end()) return real;
  }
  return {};
}

namespace {

bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

AssetResponse error_response(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain"}}, std::move(text)};
}

}  // namespace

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
      first = last >= size ? 0 : size - last;
      last = size - 1;
    } else {
      if (!parse_u64(a, first)) return {};
      if (b.empty()) last = size - 1;
      else if (!parse_u64(b, last) || last < first) return {};
      if (first >= size) continue;
      if (last >= size) last = size - 1;
    }
    result.ranges.emplace_back(first, last);
  }
  return result;
}

namespace {

// Reads `count` bytes at `offset`; a media file is never read whole for one range.
std::optional<std::string> read_part(const fs::path& path, std::uint64_t offset, std::uint64_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(offset));
  std::string out(count, '\0');
  in.read(out.data(), static_cast<std::streamsize>(count));
  if (static_cast<std::uint64_t>(in.gcount()) != count) return std::nullopt;
  return out;
}

}  // namespace

AssetResponse serve_asset(const AssetScope& scope, std::string_view file_path, std::string_view range_header) {
  fs::path real = scope.resolve(fs::path(std::string(file_path)));
  if (real.empty()) return error_response(403, "asset protocol: path not allowed");
  std::error_code ec;
  const std::uint64_t size = fs::file_size(real, ec);
  if (ec) return error_response(404, "asset protocol: cannot read file: " + ec.message());
  const std::string type = content_type_for(real.string());
  ByteRanges ranges = range_header.empty() ? ByteRanges{} : parse_range(range_header, size);
  if (!ranges.valid) {
    auto bytes = files::read_file(real, std::size_t{1} << 30);
    if (!bytes) return error_response(404, "asset protocol: cannot read file: " + bytes.error().message());
    return {200, {{"Content-Type", type}, {"Accept-Ranges", "bytes"}}, std::move(*bytes)};
  }
  if (ranges.ranges.empty()) {
    return {416, {{"Content-Range", "bytes */" + std::to_string(size)}, {"Content-Type", "text/plain"}},
            "asset protocol: range not satisfiable"};
  }
  auto content_range = [&](std::uint64_t f, std::uint64_t l) {
    return "bytes " + std::to_string(f) + "-" + std::to_string(l) + "/" + std::to_string(size);
  };
  std::uint64_t total = 0;
  for (auto [f, l] : ranges.ranges) total += l - f + 1;
  if (total > (std::uint64_t{1} << 30)) return error_response(416, "asset protocol: range too large");
  if (ranges.ranges.size() == 1) {
    auto [f, l] = ranges.ranges.front();
    auto part = read_part(real, f, l - f + 1);
    if (!part) return error_response(404, "asset protocol: cannot read file");
    return {206,
            {{"Content-Type", type}, {"Content-Range", content_range(f, l)}, {"Accept-Ranges", "bytes"}},
            std::move(*part)};
  }
  std::mt19937_64 rng{std::random_device{}()};
  const std::string boundary = "plivor-" + std::to_string(rng());
  std::string body;
  for (auto [f, l] : ranges.ranges) {
    auto part = read_part(real, f, l - f + 1);
    if (!part) return error_response(404, "asset protocol: cannot read file");
    body += "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: " + content_range(f, l) + "\r\n\r\n";
    body += *part;
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return {206, {{"Content-Type", "multipart/byteranges; boundary=" + boundary}, {"Accept-Ranges", "bytes"}}, body};
}

std::string file_source_url(std::string_view absolute_path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "asset://localhost";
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
