/*
 * Turns a window's PNG into the PNG of one rectangle of it. decode_capture_png drives the work:
 * decode reads the header, checks the pixel count and then reads 8-bit rows into one buffer,
 * capture_crop_rect and scaled_capture_size fix the output's size, a loop copies the pixels and
 * plugins::encode_png writes the result. Failures travel as texts in std::expected, including
 * those of libpng, whose callbacks share one Source with the input, the read position and the
 * error message.
 */
#include "app/platform/capture_image.hpp"

#include <png.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/plugins/manifest/icon.hpp"

namespace plivor::app::platform {

namespace {

// Answered when capture_crop_rect leaves nothing, which includes a subject that rounds to zero
// width or height.
constexpr std::string_view outside_viewport = "the subject sits outside the rendered viewport \u2014 it is probably not visible";

// Both the I/O pointer and the error pointer of libpng, so it must outlive the read struct; decode
// declares it ahead of the release guard, which is therefore destroyed first.
struct Source {
  const std::string* bytes = nullptr;
  std::size_t at = 0;
  std::string error;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // png_error does not return, so a short input never reaches the copy. The subtraction cannot
  // wrap, because `at` grows only by lengths that passed this check.
  if (source->bytes->size() - source->at < length) png_error(png, "unexpected end of the PNG data");
  std::memcpy(out, source->bytes->data() + source->at, length);
  source->at += length;
}
// Copies the text before the jump, since libpng may have built it on a stack frame that the jump
// discards. libpng requires that an error handler does not return.
void on_error(png_structp png, png_const_charp message) {
  static_cast<Source*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Each stage has its own jump target: libpng reports failures by longjmp, and nothing with a
// destructor lives between the target and the library's frames.
bool read_header(png_structp png, png_infop info, Header& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Must come before png_read_info, which already allocates for the chunks ahead of the image
  // data.
  png_set_chunk_malloc_max(png, capture_decoder_memory);
  png_read_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  return true;
}

// The row layout after transform(), which can differ from what the PNG header states.
struct Frame {
  std::size_t line = 0;  // bytes per row
  int channels = 0;
  int depth = 0;
  int color = 0;
};

// Brings the input to 8-bit samples: palettes become RGB, gray below 8 bits is widened, a tRNS
// chunk becomes alpha and 16-bit samples lose their low byte.
bool transform(png_structp png, png_infop info, Frame& frame) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  // The getters below describe the transformed rows only after this call; before it, a palette
  // image would report one channel and a row too short for its RGB pixels.
  png_read_update_info(png, info);
  frame.line = png_get_rowbytes(png, info);
  frame.channels = png_get_channels(png, info);
  frame.depth = png_get_bit_depth(png, info);
  frame.color = png_get_color_type(png, info);
  return true;
}

// Needs one pointer per image row, each with room for Frame::line bytes; an interlaced image
// passes over the same rows several times.
bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

std::string depth_name(int depth) {
  switch (depth) {
    case 1: return "One";
    case 2: return "Two";
    case 4: return "Four";
    case 16: return "Sixteen";
  }
  return std::to_string(depth);
}

// Palette has no case because transform() has expanded it; an unlisted type gives none, which ends
// the capture with an error.
std::optional<plugins::PngColor> color_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return plugins::PngColor::gray;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return plugins::PngColor::gray_alpha;
    case PNG_COLOR_TYPE_RGB: return plugins::PngColor::rgb;
    case PNG_COLOR_TYPE_RGB_ALPHA: return plugins::PngColor::rgba;
  }
  return std::nullopt;
}

struct Decoded {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Frame frame;
};

// Steps 1 to 5: the header before any pixel, the limits, the frame.
std::expected<Decoded, std::string> decode(const std::string& bytes) {
  Source source;
  source.bytes = &bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
  if (!png) return std::unexpected(std::string("cannot decode the webview PNG: cannot create the decoder"));
  png_infop info = png_create_info_struct(png);
  // Frees the decoder on each return below. It keeps the addresses of the two variables, so it
  // also serves the return where `info` is null.
  struct Release {
    png_structp* png;
    png_infop* info;
    ~Release() { png_destroy_read_struct(png, info, nullptr); }
  } release{&png, &info};
  if (!info) return std::unexpected(std::string("cannot decode the webview PNG: cannot create the decoder"));
  png_set_read_fn(png, &source, read_bytes);
  Decoded out;
  Header header;
  if (!read_header(png, info, header)) return std::unexpected("cannot decode the webview PNG: " + source.error);
  // Two 32-bit factors fit a 64-bit product. The limit is inclusive: 8000x8000 is 64,000,000
  // pixels and passes, 8001x8000 is refused before a pixel buffer exists.
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  if (pixels > capture_decode_limit)
    return std::unexpected("the webview PNG is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                           " px (" + std::to_string(pixels) + " pixels; decode limit " +
                           std::to_string(capture_decode_limit) + ")");
  if (!transform(png, info, out.frame)) return std::unexpected("cannot decode the webview PNG: " + source.error);
  std::uint64_t size = 0;
  // An RGBA image of 1920x1080 has a line of 7680 bytes and needs 8,294,400 bytes.
  if (__builtin_mul_overflow(std::uint64_t{out.frame.line}, std::uint64_t{header.height}, &size) ||
      size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(std::string("the decoded webview PNG is too large for this process"));
  auto buffer = zeroed_capture_buffer(size);
  if (!buffer) return std::unexpected(buffer.error());
  out.pixels = std::move(*buffer);
  std::vector<png_bytep> rows;
  try {
    rows.resize(header.height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("cannot allocate the capture: memory allocation failed because the memory allocator returned an error"));
  }
  // These pointers lead into out.pixels, so that vector must not be resized until read_rows is
  // done.
  for (std::uint32_t y = 0; y < header.height; ++y) rows[y] = out.pixels.data() + out.frame.line * y;
  if (!read_rows(png, rows.data())) return std::unexpected("cannot read the webview PNG: " + source.error);
  if (out.frame.depth != 8)
    return std::unexpected("the webview PNG decoded to unsupported " + depth_name(out.frame.depth) + " samples");
  out.width = header.width;
  out.height = header.height;
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> zeroed_capture_buffer(std::uint64_t bytes) {
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(std::string(
        "cannot allocate the capture: memory allocation failed because the computed capacity exceeded the collection's maximum"));
  try {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(bytes));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::unexpected(
      std::string("cannot allocate the capture: memory allocation failed because the memory allocator returned an error"));
}

std::optional<CropRect> capture_crop_rect(Rect rect, double s, std::uint32_t image_width, std::uint32_t image_height,
                                          bool* cut) {
  const double x = rect.x, y = rect.y, w = rect.w, h = rect.h;
  // Rounds the edges, not the size, so neighbours share an edge. At scale 1.5, x=1 with w=1 spans
  // 2 to 3 and x=2 with w=1 spans 3 to 5. The 64-bit type keeps a negative edge negative in the
  // comparisons with the unsigned image size.
  std::int64_t left = saturate_i32(std::round(x * s));
  std::int64_t top = saturate_i32(std::round(y * s));
  std::int64_t right = saturate_i32(std::round((x + w) * s));
  std::int64_t bottom = saturate_i32(std::round((y + h) * s));
  // Judged before the clamping below, and set even when the answer is none. In an image 100 wide,
  // edges 80 and 120 give a cut and a width of 20.
  if (cut) *cut = left < 0 || top < 0 || right > image_width || bottom > image_height;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > image_width) right = image_width;
  if (bottom > image_height) bottom = image_height;
  if (right - left <= 0 || bottom - top <= 0) return std::nullopt;
  return CropRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                  static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}

std::expected<CaptureSize, std::string> scaled_capture_size(std::int32_t crop_width, std::int32_t crop_height,
                                                            std::uint8_t scale) {
  const std::int64_t f = scale >= 2 ? scale : 1;
  const auto scaled = [f](std::int32_t v) {
    // Multiplies in 64 bits and clamps, so an oversized result stays positive and fails the edge
    // limit: 2500 at scale 3 is 7500, above 6000.
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{v} * f, std::numeric_limits<std::int32_t>::max()));
  };
  const CaptureSize out{scaled(crop_width), scaled(crop_height)};
  if (std::max(out.width, out.height) > capture_edge_limit)
    return std::unexpected("a " + std::to_string(out.width) + "x" + std::to_string(out.height) +
                           " capture is too large (limit " + std::to_string(capture_edge_limit) +
                           " px per edge) \u2014 lower `scale` or pick a smaller target");
  return out;
}

std::expected<CapturePng, std::string> decode_capture_png(std::string png, Rect rect, double device_scale,
                                                          std::uint8_t scale) {
  auto decoded = decode(png);
  // The compressed input is finished with here; `decoded` owns its pixels and keeps no view into
  // it.
  png.clear();
  png.shrink_to_fit();
  if (!decoded) return std::unexpected(decoded.error());
  bool cut = false;
  const auto crop = capture_crop_rect(rect, device_scale, decoded->width, decoded->height, &cut);
  if (!crop) return std::unexpected(std::string(outside_viewport));
  auto size = scaled_capture_size(crop->width, crop->height, scale);
  if (!size) return std::unexpected(size.error());
  const std::uint64_t f = scale >= 2 ? scale : 1;
  // Samples are 8 bits wide, so the channel count is also the bytes per pixel, and output rows are
  // packed without padding.
  const std::uint64_t samples = static_cast<std::uint64_t>(decoded->frame.channels);
  std::uint64_t out_bytes = 0;
  std::uint64_t out_line = 0;
  if (__builtin_mul_overflow(std::uint64_t(size->width), samples, &out_line) ||
      __builtin_mul_overflow(out_line, std::uint64_t(size->height), &out_bytes))
    return std::unexpected(std::string("the scaled webview PNG is too large"));
  auto output = zeroed_capture_buffer(out_bytes);
  if (!output) return std::unexpected(output.error());
  const std::uint64_t line = decoded->frame.line;
  const std::uint64_t decoded_length = std::min<std::uint64_t>(line * decoded->height, decoded->pixels.size());
  std::uint8_t* out = output->data();
  // Each source pixel becomes a block of f by f. With f=3, output row 4 copies row 3, which came
  // from source row crop->top + 1, and output column 7 reads source column crop->left + 2.
  for (std::uint64_t oy = 0; oy < std::uint64_t(size->height); ++oy) {
    std::uint8_t* out_row = out + oy * out_line;
    // Rows of one block are copies of its first.
    if (oy % f != 0) {
      // Row 0 is a multiple of f, so there is a finished row above whenever this runs.
      std::memcpy(out_row, out_row - out_line, out_line);
      continue;
    }
    std::uint64_t row_start = 0;
    if (__builtin_mul_overflow(std::uint64_t(crop->top) + oy / f, line, &row_start))
      return std::unexpected(std::string("the webview PNG row is too large"));
    for (std::uint64_t ox = 0; ox < std::uint64_t(size->width); ++ox) {
      std::uint64_t column = 0, offset = 0;
      if (__builtin_mul_overflow(std::uint64_t(crop->left) + ox / f, samples, &column) ||
          __builtin_add_overflow(row_start, column, &offset))
        return std::unexpected(std::string("the webview PNG row is too large"));
      if (offset + samples > decoded_length) return std::unexpected(std::string("the decoded webview PNG ended inside a pixel"));
      std::memcpy(out_row + ox * samples, decoded->pixels.data() + offset, samples);
    }
  }
  decoded->pixels = {};
  // Takes the colour type after the transforms, as it must match the channel count used for the
  // copy.
  const auto color = color_of(decoded->frame.color);
  if (!color) return std::unexpected(std::string("cannot encode the capture PNG: unsupported colour type"));
  auto encoded = plugins::encode_png(plugins::PngPixels{std::uint32_t(size->width), std::uint32_t(size->height), *color, *output});
  if (!encoded) {
    const bool header = encoded.error().stage == plugins::PngEncodeError::Stage::header;
    return std::unexpected((header ? "cannot encode the capture PNG: " : "cannot write the capture PNG: ") + encoded.error().text);
  }
  return CapturePng{std::move(*encoded), std::uint32_t(size->width), std::uint32_t(size->height), cut};
}

}  // namespace plivor::app::platform
