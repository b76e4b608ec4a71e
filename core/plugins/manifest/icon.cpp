#include "core/plugins/manifest/icon.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <openssl/evp.h>
#include <png.h>
#include <webp/decode.h>

namespace plivor::plugins {

namespace {

bool within_limits(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= max_icon_side && h <= max_icon_side && w * h * 4 <= icon_decoder_memory;
}

std::string too_big(std::uint64_t w, std::uint64_t h) {
  return "image of " + std::to_string(w) + "x" + std::to_string(h) + " exceeds the " +
         std::to_string(max_icon_side) + " px side limit";
}

std::expected<RgbaImage, std::string> decode_png(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return std::unexpected(std::string("png: ") + image.message);
  if (!within_limits(image.width, image.height)) {
    auto w = image.width, h = image.height;
    png_image_free(&image);
    return std::unexpected(too_big(w, h));
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string message = std::string("png: ") + image.message;
    png_image_free(&image);
    return std::unexpected(message);
  }
  return out;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// Kept free of C++ objects with destructors between setjmp and longjmp; failures come back as
// 1 (decoder message in err.message) or 2 (over the side limit).
int decode_jpeg_into(const unsigned char* data, unsigned long size, RgbaImage& out, JpegError& err,
                     std::uint32_t& width, std::uint32_t& height) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(icon_decoder_memory);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  width = cinfo.image_width;
  height = cinfo.image_height;
  if (!within_limits(width, height)) {
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

std::expected<RgbaImage, std::string> decode_jpeg(std::string_view bytes) {
  RgbaImage out;
  JpegError err;
  std::uint32_t w = 0, h = 0;
  int rc = decode_jpeg_into(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                            out, err, w, h);
  if (rc == 1) return std::unexpected(std::string("jpeg: ") + err.message);
  if (rc == 2) return std::unexpected(too_big(w, h));
  return out;
}

std::expected<RgbaImage, std::string> decode_webp(std::string_view bytes) {
  int w = 0, h = 0;
  auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!WebPGetInfo(data, bytes.size(), &w, &h)) return std::unexpected(std::string("webp: not a WebP image"));
  if (!within_limits(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) return std::unexpected(too_big(w, h));
  RgbaImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  if (!WebPDecodeRGBAInto(data, bytes.size(), out.pixels.data(), out.pixels.size(), w * 4))
    return std::unexpected(std::string("webp: decoding failed"));
  return out;
}

std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// A DIB as stored in an ICO entry: the height counts the colour rows and the AND mask rows.
std::expected<RgbaImage, std::string> decode_ico_bmp(std::string_view d) {
  if (d.size() < 40) return std::unexpected(std::string("ico: truncated bitmap header"));
  std::uint32_t header = le32(d, 0);
  auto width = static_cast<std::int32_t>(le32(d, 4));
  auto height2 = static_cast<std::int32_t>(le32(d, 8));
  std::uint32_t bpp = le16(d, 14);
  std::uint32_t compression = le32(d, 16);
  std::uint32_t colors_used = le32(d, 32);
  if (header < 40 || header > d.size()) return std::unexpected(std::string("ico: bad bitmap header"));
  if (width <= 0 || height2 <= 0 || height2 % 2 != 0) return std::unexpected(std::string("ico: bad bitmap size"));
  std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height2 / 2);
  if (!within_limits(w, h)) return std::unexpected(too_big(w, h));
  if (compression != 0 && !(compression == 3 && bpp == 32))
    return std::unexpected(std::string("ico: compressed bitmaps are not supported"));
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    return std::unexpected("ico: unsupported bit depth " + std::to_string(bpp));
  std::size_t palette_size = bpp <= 8 ? (colors_used ? colors_used : (1u << bpp)) : 0;
  if (palette_size > 256) return std::unexpected(std::string("ico: bad palette"));
  std::size_t palette_at = header;
  std::size_t pixels_at = palette_at + palette_size * 4;
  std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
  std::size_t mask_stride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  std::size_t mask_at = pixels_at + stride * h;
  bool has_mask = bpp != 32;
  if (mask_at > d.size() || (has_mask && mask_at + mask_stride * h > d.size()))
    return std::unexpected(std::string("ico: truncated bitmap data"));
  RgbaImage out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(d[at]); };
  for (std::uint32_t y = 0; y < h; ++y) {
    std::size_t row = pixels_at + static_cast<std::size_t>(h - 1 - y) * stride;  // rows are stored bottom-up
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = out.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      if (bpp == 32 || bpp == 24) {
        std::size_t at = row + x * (bpp / 8);
        px[0] = byte(at + 2);
        px[1] = byte(at + 1);
        px[2] = byte(at);
        px[3] = bpp == 32 ? byte(at + 3) : 255;
      } else {
        std::size_t bit = static_cast<std::size_t>(x) * bpp;
        std::uint32_t index = (byte(row + bit / 8) >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (index >= palette_size) return std::unexpected(std::string("ico: palette index out of range"));
        std::size_t at = palette_at + index * 4;
        px[0] = byte(at + 2);
        px[1] = byte(at + 1);
        px[2] = byte(at);
        px[3] = 255;
      }
      if (has_mask) {
        std::size_t mrow = mask_at + static_cast<std::size_t>(h - 1 - y) * mask_stride;
        if ((byte(mrow + x / 8) >> (7 - x % 8)) & 1) px[0] = px[1] = px[2] = px[3] = 0;
      }
    }
  }
  return out;
}

std::expected<RgbaImage, std::string> decode_ico(std::string_view b) {
  if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) return std::unexpected(std::string("ico: not an icon file"));
  std::uint32_t count = le16(b, 4);
  if (count == 0 || b.size() < 6 + count * 16ull) return std::unexpected(std::string("ico: truncated directory"));
  // The largest image (then the deepest) gives the best 128x128 result.
  std::size_t best = 0;
  std::uint64_t best_score = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t e = 6 + i * 16;
    std::uint64_t w = static_cast<std::uint8_t>(b[e]) ? static_cast<std::uint8_t>(b[e]) : 256;
    std::uint64_t h = static_cast<std::uint8_t>(b[e + 1]) ? static_cast<std::uint8_t>(b[e + 1]) : 256;
    std::uint64_t score = (w * h) * 64 + le16(b, e + 6);
    if (score > best_score) {
      best_score = score;
      best = e;
    }
  }
  std::uint64_t size = le32(b, best + 8), offset = le32(b, best + 12);
  if (offset > b.size() || size > b.size() - offset) return std::unexpected(std::string("ico: image outside the file"));
  std::string_view data = b.substr(offset, size);
  static constexpr char png_signature[] = "\x89PNG\r\n\x1a\n";
  if (data.size() >= 8 && std::memcmp(data.data(), png_signature, 8) == 0) return decode_png(data);
  return decode_ico_bmp(data);
}

long round_half_away(double v) { return std::lround(v); }

}  // namespace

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
    case IconFormat::png: return decode_png(bytes);
    case IconFormat::jpeg: return decode_jpeg(bytes);
    case IconFormat::ico: return decode_ico(bytes);
    case IconFormat::webp: return decode_webp(bytes);
  }
  return std::unexpected(std::string("unknown format"));
}

RgbaImage normalize_icon(const RgbaImage& src) {
  const double factor = std::min(static_cast<double>(icon_size) / src.width, static_cast<double>(icon_size) / src.height);
  const auto tw = static_cast<std::uint32_t>(std::max(1L, round_half_away(src.width * factor)));
  const auto th = static_cast<std::uint32_t>(std::max(1L, round_half_away(src.height * factor)));

  // Area averaging, one axis at a time, on premultiplied colour so transparent pixels add no
  // colour to their neighbours.
  auto weights = [](std::uint32_t from, std::uint32_t to) {
    std::vector<std::vector<std::pair<std::uint32_t, double>>> w(to);
    const double scale = static_cast<double>(from) / to;
    for (std::uint32_t t = 0; t < to; ++t) {
      double a = t * scale, b = (t + 1) * scale;
      for (auto s = static_cast<std::uint32_t>(a); s < from && s < b; ++s) {
        double cover = std::min<double>(b, s + 1) - std::max<double>(a, s);
        if (cover > 0) w[t].push_back({s, cover / scale});
      }
    }
    return w;
  };
  const auto wx = weights(src.width, tw);
  const auto wy = weights(src.height, th);
  // One source row at a time, so the work beside the decoded image stays at the size of the
  // canvas: a 2048 x 2048 source in doubles would take 128 MiB, four times the decoder budget.
  // Each target row still sums its source rows in ascending order.
  std::vector<std::vector<std::pair<std::uint32_t, double>>> targets_of(src.height);
  for (std::uint32_t t = 0; t < th; ++t)
    for (auto [s, wgt] : wy[t]) targets_of[s].push_back({t, wgt});
  std::vector<double> row(static_cast<std::size_t>(tw) * 4);
  std::vector<double> sums(static_cast<std::size_t>(tw) * th * 4, 0.0);
  for (std::uint32_t y = 0; y < src.height; ++y) {
    if (targets_of[y].empty()) continue;
    std::fill(row.begin(), row.end(), 0.0);
    const std::uint8_t* line = src.pixels.data() + static_cast<std::size_t>(y) * src.width * 4;
    for (std::uint32_t x = 0; x < tw; ++x) {
      for (auto [s, wgt] : wx[x]) {
        const std::uint8_t* p = line + static_cast<std::size_t>(s) * 4;
        const double a = p[3] / 255.0;
        const double pre[4] = {p[0] * a, p[1] * a, p[2] * a, static_cast<double>(p[3])};
        for (int c = 0; c < 4; ++c) row[static_cast<std::size_t>(x) * 4 + c] += pre[c] * wgt;
      }
    }
    for (auto [t, wgt] : targets_of[y]) {
      double* sum = sums.data() + static_cast<std::size_t>(t) * tw * 4;
      for (std::size_t i = 0; i < row.size(); ++i) sum[i] += row[i] * wgt;
    }
  }

  RgbaImage out{icon_size, icon_size, std::vector<std::uint8_t>(static_cast<std::size_t>(icon_size) * icon_size * 4, 0)};
  const std::uint32_t ox = (icon_size - tw) / 2, oy = (icon_size - th) / 2;
  for (std::uint32_t y = 0; y < th; ++y) {
    for (std::uint32_t x = 0; x < tw; ++x) {
      const double* acc = sums.data() + (static_cast<std::size_t>(y) * tw + x) * 4;
      std::uint8_t* px = out.pixels.data() + (static_cast<std::size_t>(y + oy) * icon_size + (x + ox)) * 4;
      double alpha = std::clamp(acc[3], 0.0, 255.0);
      auto a8 = static_cast<std::uint8_t>(std::lround(alpha));
      px[3] = a8;
      if (a8 == 0) continue;  // stays transparent black
      for (int c = 0; c < 3; ++c)
        px[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c] / (alpha / 255.0)), 0L, 255L));
    }
  }
  return out;
}

std::expected<std::string, std::string> encode_png(const RgbaImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
    return std::unexpected(std::string("png: ") + png.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
    return std::unexpected(std::string("png: ") + png.message);
  out.resize(size);
  return out;
}

std::string base64_encode(std::string_view bytes) {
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
    if (errno == ELOOP) return std::unexpected(IconError{IconError::Kind::not_regular_file, {}});
    return io(errno);
  }
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  if (::fstat(fd, &st) != 0) return io(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(IconError{IconError::Kind::not_regular_file, {}});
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
