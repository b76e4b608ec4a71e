/*
 * Reads PNG files into RGBA and writes pixels back out as PNG. Decoding uses libpng's simplified
 * API, which reports failure by return value. Encoding uses the classic writer, where on_error
 * stores the message in the Writer and jumps back to the stage that is running. The Writer
 * collects both the output and the error text, so it must outlive the png struct. The RgbaImage
 * overload of encode_png only wraps the PngPixels one.
 */
#include "core/plugins/manifest/icon_decoders.hpp"

#include <cstring>

#include <png.h>

namespace plivor::plugins {

namespace detail {

std::expected<RgbaImage, std::string> decode_png(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // On failure the simplified API releases its own state, so no png_image_free is needed here.
  // Once this succeeds, leaving before the read is finished needs one.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return std::unexpected(std::string("png: ") + image.message);
  if (!within_limits(image.width, image.height)) {
    auto w = image.width, h = image.height;
    png_image_free(&image);
    return std::unexpected(too_big(w, h));
  }
  // The requested format makes libpng convert other colour types and depths to 8-bit RGBA. It must
  // be set before PNG_IMAGE_SIZE, which computes the buffer size from it.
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

namespace {

struct Writer {
  std::string out;
  std::string error;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Writer*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), length);
}
void flush_nothing(png_structp) {}
// libpng requires that an error handler does not return, so the message is copied before the jump.
void on_error(png_structp png, png_const_charp message) {
  static_cast<Writer*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

int color_type(PngColor color) {
  switch (color) {
    case PngColor::gray: return PNG_COLOR_TYPE_GRAY;
    case PngColor::gray_alpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PngColor::rgb: return PNG_COLOR_TYPE_RGB;
    case PngColor::rgba: return PNG_COLOR_TYPE_RGB_ALPHA;
  }
  return PNG_COLOR_TYPE_RGB_ALPHA;
}

// Each stage with its own jump target: libpng reports failures by longjmp, and nothing with a
// destructor lives between the target and the library's frames.
bool write_header(png_structp png, png_infop info, const PngPixels& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image.width, image.height, 8, color_type(image.color), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

bool write_rows(png_structp png, png_infop info, const PngPixels& image) {
  // The target set in write_header died when that function returned, so this stage must set its
  // own before calling into libpng.
  if (setjmp(png_jmpbuf(png))) return false;
  // The enum value is the sample count, so a gray_alpha row of 10 pixels is 20 bytes.
  const std::size_t line = std::size_t{image.width} * static_cast<std::size_t>(image.color);
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + line * y));
  png_write_end(png, info);
  return true;
}

}  // namespace

std::expected<std::string, PngEncodeError> encode_png(const PngPixels& image) {
  const std::size_t samples = static_cast<std::size_t>(image.color);
  if (image.width == 0 || image.height == 0 || image.width > PNG_UINT_31_MAX || image.height > PNG_UINT_31_MAX)
    return std::unexpected(PngEncodeError{PngEncodeError::Stage::header, "image size out of range"});
  // Division avoids the overflow that width * height * samples could reach. For 10x10 RGBA, 399
  // bytes give 99 whole pixels and 9 whole rows, which is refused. Surplus bytes are accepted and
  // ignored.
  if (image.pixels.size() / samples / image.width < image.height)
    return std::unexpected(PngEncodeError{PngEncodeError::Stage::data, "fewer pixels than the image size"});
  Writer writer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_error, on_warning);
  if (!png) return std::unexpected(PngEncodeError{PngEncodeError::Stage::header, "cannot create the PNG writer"});
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(PngEncodeError{PngEncodeError::Stage::header, "cannot create the PNG writer"});
  }
  png_set_write_fn(png, &writer, write_bytes, flush_nothing);
  const bool header = write_header(png, info, image);
  // Rows are written only after the header succeeded. The struct is then destroyed once for all
  // outcomes, and the error text is still valid because the Writer holds its own copy.
  const bool rows = header && write_rows(png, info, image);
  png_destroy_write_struct(&png, &info);
  if (!header) return std::unexpected(PngEncodeError{PngEncodeError::Stage::header, writer.error});
  if (!rows) return std::unexpected(PngEncodeError{PngEncodeError::Stage::data, writer.error});
  return std::move(writer.out);
}

std::expected<std::string, std::string> encode_png(const RgbaImage& image) {
  auto png = encode_png(PngPixels{image.width, image.height, PngColor::rgba, image.pixels});
  if (!png) return std::unexpected("png: " + png.error().text);
  return std::move(*png);
}

}  // namespace plivor::plugins
