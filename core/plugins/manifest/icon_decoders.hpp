// The icon decoders, one file each, and the limits they all keep. Internal to the icon reader.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/plugins/manifest/icon.hpp"

namespace plivor::plugins::detail {

// Both sides positive, neither over the side limit, and the pixels within the decoder budget.
bool within_limits(std::uint64_t w, std::uint64_t h);
std::string too_big(std::uint64_t w, std::uint64_t h);

std::expected<RgbaImage, std::string> decode_png(std::string_view bytes);
std::expected<RgbaImage, std::string> decode_jpeg(std::string_view bytes);
std::expected<RgbaImage, std::string> decode_webp(std::string_view bytes);
// An ICO's largest (then deepest) image, a PNG or a DIB.
std::expected<RgbaImage, std::string> decode_ico(std::string_view bytes);

}  // namespace plivor::plugins::detail
