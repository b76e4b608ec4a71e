// The plugin folder icon: decoded by file name, fitted into 128x128 on a transparent canvas and
// carried as a PNG data URL.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::plugins {

inline constexpr std::size_t max_icon_bytes = 524288;
inline constexpr std::uint32_t max_icon_side = 2048;
inline constexpr std::size_t icon_decoder_memory = 33554432;
inline constexpr std::uint32_t icon_size = 128;

enum class IconFormat { png, jpeg, ico, webp };

struct IconError {
  enum class Kind { io, not_regular_file, too_large, decode };
  Kind kind;
  std::string detail;  // system or decoder error
  std::string text() const;
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, not premultiplied
};

// Decodes within the side and memory limits.
std::expected<RgbaImage, std::string> decode_icon(std::string_view bytes, IconFormat format);
// Fits the image into 128x128 (area averaging), centred on transparent black.
RgbaImage normalize_icon(const RgbaImage& image);
std::expected<std::string, std::string> encode_png(const RgbaImage& image);

// 8-bit pixels of one of the four PNG colour types, rows back to back; the value is the number
// of samples per pixel.
enum class PngColor : std::uint8_t { gray = 1, gray_alpha = 2, rgb = 3, rgba = 4 };
struct PngPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PngColor color = PngColor::rgba;
  std::span<const std::uint8_t> pixels;  // width * height * samples
};
struct PngEncodeError {
  enum class Stage { header, data };
  Stage stage;
  std::string text;  // the encoder's
};
// Not interlaced, without ancillary chunks.
std::expected<std::string, PngEncodeError> encode_png(const PngPixels& image);
std::string base64_encode(std::string_view bytes);

// Reads one candidate (regular files only, opened without following links or blocking) and
// returns the PNG data URL; nothing when the file does not exist.
std::expected<std::optional<std::string>, IconError> load_icon_file(const std::filesystem::path& path, IconFormat format);

}  // namespace plivor::plugins
