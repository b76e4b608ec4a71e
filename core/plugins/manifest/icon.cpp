/*
 * Reads an icon file into a PNG data URL and holds the helpers the decoders share. load_icon_file
 * checks the path, opens it, checks the open descriptor again and reads a bounded number of bytes.
 * The bytes then pass through decode_icon, normalize_icon, encode_png and base64_encode in that
 * order. Each failure becomes an IconError whose kind selects the wording in text().
 */
#include "core/plugins/manifest/icon.hpp"

#include <cerrno>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "core/plugins/manifest/icon_decoders.hpp"

namespace plivor::plugins {

namespace detail {

bool within_limits(std::uint64_t w, std::uint64_t h) {
  // The side tests come first, so the product is only formed for sides up to 2048 and cannot
  // overflow: 2048 * 2048 * 4 is 16777216.
  return w > 0 && h > 0 && w <= max_icon_side && h <= max_icon_side && w * h * 4 <= icon_decoder_memory;
}

std::string too_big(std::uint64_t w, std::uint64_t h) {
  return "image of " + std::to_string(w) + "x" + std::to_string(h) + " exceeds the " +
         std::to_string(max_icon_side) + " px side limit";
}

}  // namespace detail

std::string IconError::text() const {
  switch (kind) {
    case Kind::io: return "cannot read icon: " + detail;
    case Kind::not_regular_file: return "icon must be a regular file, not a symlink or directory";
    case Kind::too_large: return "icon exceeds the " + std::to_string(max_icon_bytes) + "-byte file limit";
    case Kind::decode: return "cannot decode or normalize icon: " + detail;
  }
  return detail;
}

std::expected<RgbaImage, std::string> decode_icon(std::string_view bytes, IconFormat format) {
  switch (format) {
    case IconFormat::png: return detail::decode_png(bytes);
    case IconFormat::jpeg: return detail::decode_jpeg(bytes);
    case IconFormat::ico: return detail::decode_ico(bytes);
    case IconFormat::webp: return detail::decode_webp(bytes);
  }
  return std::unexpected(std::string("unknown format"));
}

std::string base64_encode(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends. Four input bytes need 8 + 1; the resize to the returned count drops
  // the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::expected<std::optional<std::string>, IconError> load_icon_file(const std::filesystem::path& path, IconFormat format) {
  auto io = [](int err) {
    return std::unexpected(IconError{IconError::Kind::io, std::error_code(err, std::generic_category()).message()});
  };
  struct stat st {};
  // lstat describes a link itself instead of its target, so a symlink fails the regular file test
  // below. Only ENOENT counts as "no icon"; other errors are reported.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return io(errno);
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(IconError{IconError::Kind::not_regular_file, {}});
  if (static_cast<std::uint64_t>(st.st_size) > max_icon_bytes) return std::unexpected(IconError{IconError::Kind::too_large, {}});

  // The file can be swapped between lstat and open: refuse links and anything that would block
  // (a FIFO put in its place) at open time as well.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // With O_NOFOLLOW, open fails with ELOOP when the last path component is a symlink.
    if (errno == ELOOP) return std::unexpected(IconError{IconError::Kind::not_regular_file, {}});
    return io(errno);
  }
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  if (::fstat(fd, &st) != 0) return io(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(IconError{IconError::Kind::not_regular_file, {}});
  // One byte more than the limit, so a file that grew after the size check shows up as `got >
  // max_icon_bytes` without the whole file being read.
  std::string bytes(max_icon_bytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_icon_bytes) return std::unexpected(IconError{IconError::Kind::too_large, {}});
  bytes.resize(got);

  auto image = decode_icon(bytes, format);
  if (!image) return std::unexpected(IconError{IconError::Kind::decode, image.error()});
  auto png = encode_png(normalize_icon(*image));
  if (!png) return std::unexpected(IconError{IconError::Kind::decode, png.error()});
  return std::optional<std::string>("data:image/png;base64," + base64_encode(*png));
}

}  // namespace plivor::plugins
