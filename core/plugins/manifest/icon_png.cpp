#include "core/plugins/manifest/icon_decoders.hpp"

#include <cstring>

#include <png.h>

namespace plivor::plugins {

namespace detail {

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

}  // namespace detail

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

}  // namespace plivor::plugins
