/*
 * Decodes a WebP image to RGBA with libwebp, reading the size first so that the limits are checked
 * before the pixel buffer is allocated.
 */
#include "core/plugins/manifest/icon_decoders.hpp"

#include <vector>

#include <webp/decode.h>

namespace plivor::plugins::detail {

std::expected<RgbaImage, std::string> decode_webp(std::string_view bytes) {
  int w = 0, h = 0;
  auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!WebPGetInfo(data, bytes.size(), &w, &h)) return std::unexpected(std::string("webp: not a WebP image"));
  if (!within_limits(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) return std::unexpected(too_big(w, h));
  RgbaImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  // libwebp writes straight into the caller's buffer; the stride of w * 4 leaves no padding
  // between rows.
  if (!WebPDecodeRGBAInto(data, bytes.size(), out.pixels.data(), out.pixels.size(), w * 4))
    return std::unexpected(std::string("webp: decoding failed"));
  return out;
}

}  // namespace plivor::plugins::detail
