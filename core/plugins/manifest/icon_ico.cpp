// ICO is a container: each entry holds a PNG or a DIB without its file header.
#include "core/plugins/manifest/icon_decoders.hpp"

#include <cstring>
#include <vector>

namespace plivor::plugins::detail {

namespace {

// The bytes go through uint8_t first because char may be signed, and a byte such as 0xFF would
// otherwise smear ones over the upper bits. There is no bounds check here, so callers must have
// checked the length.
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
  // A negative height is refused too, and an odd one cannot be split evenly between colour rows
  // and mask rows. A stored height of 64 means an image 32 rows high.
  if (width <= 0 || height2 <= 0 || height2 % 2 != 0) return std::unexpected(std::string("ico: bad bitmap size"));
  std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height2 / 2);
  if (!within_limits(w, h)) return std::unexpected(too_big(w, h));
  if (compression != 0 && !(compression == 3 && bpp == 32))
    return std::unexpected(std::string("ico: compressed bitmaps are not supported"));
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    return std::unexpected("ico: unsupported bit depth " + std::to_string(bpp));
  // Zero colours used means the full palette for the depth, so 4 bits per pixel give 16 entries.
  // Depths above 8 have no palette.
  std::size_t palette_size = bpp <= 8 ? (colors_used ? colors_used : (1u << bpp)) : 0;
  if (palette_size > 256) return std::unexpected(std::string("ico: bad palette"));
  std::size_t palette_at = header;
  std::size_t pixels_at = palette_at + palette_size * 4;
  // Rows are padded to whole 32-bit words. Five pixels at 24 bits are 120 bits, (120 + 31) / 32 is
  // 4 words, so the stride is 16 bytes.
  std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
  std::size_t mask_stride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  std::size_t mask_at = pixels_at + stride * h;
  // 32-bit pixels carry their own alpha, so for them the mask is neither required nor applied.
  bool has_mask = bpp != 32;
  // This one test covers the palette, pixel and mask reads in the loop below, which index `d`
  // without further checks.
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
        // Pixels are packed from the high bits down. At 4 bits per pixel, x = 0 shifts by 4 and
        // takes the high half of the byte, and x = 1 shifts by 0 and takes the low half.
        std::uint32_t index = (byte(row + bit / 8) >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // A palette shorter than the depth allows can still be indexed past its end: with 10
        // entries at 4 bits, index 12 fails here.
        if (index >= palette_size) return std::unexpected(std::string("ico: palette index out of range"));
        std::size_t at = palette_at + index * 4;
        px[0] = byte(at + 2);
        px[1] = byte(at + 1);
        px[2] = byte(at);
        px[3] = 255;
      }
      if (has_mask) {
        std::size_t mrow = mask_at + static_cast<std::size_t>(h - 1 - y) * mask_stride;
        // A set mask bit makes the pixel transparent and clears its colour as well.
        if ((byte(mrow + x / 8) >> (7 - x % 8)) & 1) px[0] = px[1] = px[2] = px[3] = 0;
      }
    }
  }
  return out;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_ico(std::string_view b) {
  if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) return std::unexpected(std::string("ico: not an icon file"));
  std::uint32_t count = le16(b, 4);
  if (count == 0 || b.size() < 6 + count * 16ull) return std::unexpected(std::string("ico: truncated directory"));
  // The largest image (then the deepest) gives the best 128x128 result.
  std::size_t best = 0;
  std::uint64_t best_score = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t e = 6 + i * 16;
    // The directory stores each side in one byte, where 0 stands for 256.
    std::uint64_t w = static_cast<std::uint8_t>(b[e]) ? static_cast<std::uint8_t>(b[e]) : 256;
    std::uint64_t h = static_cast<std::uint8_t>(b[e + 1]) ? static_cast<std::uint8_t>(b[e + 1]) : 256;
    // Area outweighs depth as long as the depth is below 64. 32x32 at 8 bits scores 65544, while
    // 32x31 at 32 bits scores 63520. On equal scores the earlier entry stays.
    std::uint64_t score = (w * h) * 64 + le16(b, e + 6);
    if (score > best_score) {
      best_score = score;
      best = e;
    }
  }
  std::uint64_t size = le32(b, best + 8), offset = le32(b, best + 12);
  // The offset is tested first so that the subtraction cannot wrap.
  if (offset > b.size() || size > b.size() - offset) return std::unexpected(std::string("ico: image outside the file"));
  std::string_view data = b.substr(offset, size);
  static constexpr char png_signature[] = "\x89PNG\r\n\x1a\n";
  if (data.size() >= 8 && std::memcmp(data.data(), png_signature, 8) == 0) return decode_png(data);
  return decode_ico_bmp(data);
}

}  // namespace plivor::plugins::detail
