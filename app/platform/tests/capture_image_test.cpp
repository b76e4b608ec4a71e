/*
 * Checks the step that turns a webview's PNG into a cropped and optionally magnified PNG. Fixtures
 * are written with libpng, passed to decode_capture_png with a rectangle, a device scale and a
 * magnification, and the result is read back from its raw header, its pixels and ImageMagick's
 * view of it. Smaller tests cover the crop and size arithmetic on their own. The limits and error
 * texts are checked too, including which failure is reported first.
 */
#include "app/platform/capture_image.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace plivor::app::platform {
namespace {

// A PNG written with libpng's own writer, with the chunks a case needs.
struct Fixture {
  std::uint32_t width = 0, height = 0;
  int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  int depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  // May be shorter than the palette; PNG treats the entries without a value as opaque.
  std::vector<png_byte> palette_alpha;     // tRNS of a palette image
  std::optional<std::uint16_t> gray_key;   // tRNS of a gray image
  std::vector<std::uint8_t> rows;          // packed rows, as the format stores them
  bool rows_omitted = false;               // the header, then an image data chunk of garbage
};

void append(png_structp png, png_bytep data, png_size_t n) {
  // The io pointer is the output string that write_png handed to png_set_write_fn.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
void flush(png_structp) {}

std::string write_png(const Fixture& f) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "fixture writer failed";
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append, flush);
  png_set_IHDR(png, info, f.width, f.height, f.depth, f.color_type, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.palette_alpha.empty())
    png_set_tRNS(png, info, f.palette_alpha.data(), static_cast<int>(f.palette_alpha.size()), nullptr);
  if (f.gray_key) {
    png_color_16 key{};
    key.gray = *f.gray_key;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the chunks that precede the image data, so palette and transparency have to be set
  // before this call.
  png_write_info(png, info);
  if (f.rows_omitted) {
    png_destroy_write_struct(&png, &info);
    // One chunk by hand: four length bytes, the type, four bytes of data and four where the
    // checksum goes, 16 in all. The length is passed because the text contains zero bytes, which
    // would otherwise end it at once.
    out.append(std::string("\0\0\0\4IDAT\xde\xad\xbe\xef\0\0\0\0", 16));
    return out;
  }
  // Bytes in one packed row for this colour type and depth. The fixture's rows have to hold this
  // many times the height.
  const std::size_t line = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(f.height);
  for (std::uint32_t y = 0; y < f.height; ++y) rows[y] = const_cast<png_bytep>(f.rows.data() + line * y);
  // Handles the separate passes of an interlaced image itself, so the fixture rows stay in plain
  // order.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Read {
  std::uint32_t width = 0, height = 0;
  int color_type = -1, depth = 0;
  bool ancillary = false;
  std::vector<std::uint8_t> pixels;
};

// Takes size, depth and colour type straight from the header bytes, because the libpng call
// further down converts everything to 8-bit RGBA and would hide what was really stored. The
// header's data begins at byte 16, after the 8-byte signature and the chunk's length and type. The
// input has to be at least 26 bytes long.
Read read_png(const std::string& bytes) {
  Read r;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Chunk walk: every chunk after the signature must be critical (upper-case first letter).
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const auto len = (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
                     (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
    if (std::islower(static_cast<unsigned char>(bytes[at + 4]))) r.ancillary = true;
    // Length, type and checksum take 12 bytes around the data, so this lands on the next chunk's
    // length.
    at += 12 + len;
  }
  r.width = (std::uint32_t(std::uint8_t(bytes[16])) << 24) | (std::uint32_t(std::uint8_t(bytes[17])) << 16) |
            (std::uint32_t(std::uint8_t(bytes[18])) << 8) | std::uint8_t(bytes[19]);
  r.height = (std::uint32_t(std::uint8_t(bytes[20])) << 24) | (std::uint32_t(std::uint8_t(bytes[21])) << 16) |
             (std::uint32_t(std::uint8_t(bytes[22])) << 8) | std::uint8_t(bytes[23]);
  r.depth = std::uint8_t(bytes[24]);
  r.color_type = std::uint8_t(bytes[25]);
  // If libpng refuses the bytes, pixels stays empty and the caller's comparison fails.
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    image.format = PNG_FORMAT_RGBA;
    r.pixels.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, r.pixels.data(), 0, nullptr);
  }
  return r;
}

// What ImageMagick makes of the bytes: "<width>x<height> <depth>".
std::string identify(const std::string& bytes) {
  const auto path = std::filesystem::temp_directory_path() / ("capture-image-" + std::to_string(::getpid()) + ".png");
  std::ofstream(path, std::ios::binary) << bytes;
  // Error output is merged in, so a missing tool or a complaint about the file shows up in the
  // failed comparison.
  std::string command = "identify -format '%wx%h %z' '" + path.string() + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  std::filesystem::remove(path);
  return out;
}

Fixture rgba(std::uint32_t w, std::uint32_t h) {
  Fixture f{w, h};
  // Each pixel carries its own column in red and row in green, so an output pixel tells where it
  // was taken from. Both wrap after 255.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) f.rows.insert(f.rows.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
  return f;
}

TEST(CaptureImage, ColourTypesComeBackAsEightBitOfTheirKind) {
  Fixture palette{4, 2, PNG_COLOR_TYPE_PALETTE};
  palette.palette = {{255, 0, 0}, {0, 255, 0}};
  palette.rows = {0, 1, 0, 1, 1, 0, 1, 0};
  Fixture palette_alpha = palette;
  // Covers only the first of two palette entries, so red becomes half transparent and green stays
  // opaque.
  palette_alpha.palette_alpha = {128};
  Fixture deep{2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16};
  // Four 16-bit samples for each of the four pixels, high byte first.
  for (int i = 0; i < 4; ++i) deep.rows.insert(deep.rows.end(), {0xff, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff});
  Fixture gray{3, 1, PNG_COLOR_TYPE_GRAY};
  gray.rows = {10, 20, 30};
  Fixture gray_key = gray;
  gray_key.gray_key = 20;
  struct Case {
    const char* name;
    Fixture fixture;
    int color_type;
  };
  const std::vector<Case> cases = {
      {"palette", palette, PNG_COLOR_TYPE_RGB},
      {"palette with tRNS", palette_alpha, PNG_COLOR_TYPE_RGB_ALPHA},
      {"16-bit RGBA", deep, PNG_COLOR_TYPE_RGB_ALPHA},
      {"gray", gray, PNG_COLOR_TYPE_GRAY},
      {"gray with tRNS", gray_key, PNG_COLOR_TYPE_GRAY_ALPHA},
  };
  for (const auto& c : cases) {
    // The rectangle is larger than every fixture, so it is cut to the image and the output keeps
    // the fixture's size.
    auto out = decode_capture_png(write_png(c.fixture), Rect{0, 0, 100, 100}, 1.0, 1);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    const Read r = read_png(out->png);
    EXPECT_EQ(r.color_type, c.color_type) << c.name;
    EXPECT_EQ(r.depth, 8) << c.name;
    EXPECT_FALSE(r.ancillary) << c.name;
    EXPECT_EQ(identify(out->png), std::to_string(c.fixture.width) + "x" + std::to_string(c.fixture.height) + " 8") << c.name;
  }
  // The palette's transparency became alpha: the first pixel is red at 128.
  const Read r = read_png(decode_capture_png(write_png(palette_alpha), Rect{0, 0, 4, 2}, 1.0, 1)->png);
  EXPECT_EQ((std::vector<std::uint8_t>(r.pixels.begin(), r.pixels.begin() + 8)),
            (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 255, 0, 255}));
}

TEST(CaptureImage, InterlacedImagesAreDecodedWhole) {
  // Adam7 interlacing works in tiles of 8x8, so nine pixels a side reach into a second tile both
  // ways. The one pixel cropped out has to show column 8 and row 8.
  Fixture f = rgba(9, 9);
  f.interlaced = true;
  auto out = decode_capture_png(write_png(f), Rect{8, 8, 1, 1}, 1.0, 1);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(read_png(out->png).pixels, (std::vector<std::uint8_t>{8, 8, 7, 255}));
}

TEST(CaptureImage, CropRectangles) {
  struct Case {
    Rect rect;
    double scale;
    std::optional<CropRect> crop;
    bool cut = false;
  };
  // The rectangle is scaled to device pixels and rounded to the nearest: 10 x 1.5 = 15, and a
  // width of 3 x 1.5 = 4.5 becomes 5. In the last row 0.2 rounds to 0, so there is no crop. The
  // cut flag tells a rectangle that left the image from one that was empty to begin with.
  const std::vector<Case> cases = {
      {{10, 0, 3, 2}, 1.5, CropRect{15, 0, 5, 3}},
      {{0, 0, 100, 100}, 1.0, CropRect{0, 0, 100, 100}},     // the whole image, nothing cut
      {{90, 90, 50, 50}, 1.0, CropRect{90, 90, 10, 10}, true},   // cut at the right and bottom edges
      {{-5, -5, 10, 10}, 1.0, CropRect{0, 0, 5, 5}, true},       // starts left of and above the image
      {{-20, 0, 10, 10}, 1.0, std::nullopt, true},               // wholly left
      {{0, -20, 10, 10}, 1.0, std::nullopt, true},               // wholly above
      {{100, 0, 10, 10}, 1.0, std::nullopt, true},               // wholly right
      {{0, 100, 10, 10}, 1.0, std::nullopt, true},               // wholly below
      {{10, 10, 0, 10}, 1.0, std::nullopt},                      // no width
      {{10, 10, 1, 1}, 0.2, std::nullopt},                       // nothing left after rounding
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the function has to write the flag even
    // when it returns no crop.
    bool cut = !c.cut;
    EXPECT_EQ(capture_crop_rect(c.rect, c.scale, 100, 100, &cut), c.crop) << rect_text(c.rect);
    EXPECT_EQ(cut, c.cut) << rect_text(c.rect);
  }
}

TEST(CaptureImage, CropAtDeviceScaleAndMagnifyInBlocks) {
  Fixture f = rgba(40, 10);
  // A magnification of 0 acts like 1: the crop keeps its 5x3 device pixels.
  auto cropped = decode_capture_png(write_png(f), Rect{10, 0, 3, 2}, 1.5, 0);
  ASSERT_TRUE(cropped) << cropped.error();
  EXPECT_EQ(cropped->width, 5u);
  EXPECT_EQ(cropped->height, 3u);
  const Read base = read_png(cropped->png);
  EXPECT_EQ((std::vector<std::uint8_t>(base.pixels.begin(), base.pixels.begin() + 4)), (std::vector<std::uint8_t>{15, 0, 7, 255}));
  auto magnified = decode_capture_png(write_png(f), Rect{10, 0, 3, 2}, 1.5, 3);
  ASSERT_TRUE(magnified) << magnified.error();
  ASSERT_EQ(magnified->width, 15u);
  ASSERT_EQ(magnified->height, 9u);
  const Read big = read_png(magnified->png);
  // Every source pixel becomes a 3x3 block without blending. Output pixel 14,8, for example, has
  // to equal source pixel 4,2.
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 0; x < 15; ++x)
      for (int s = 0; s < 4; ++s)
        ASSERT_EQ(big.pixels[(y * 15 + x) * 4 + s], base.pixels[((y / 3) * 5 + x / 3) * 4 + s]) << x << "," << y;
}

TEST(CaptureImage, EdgeLimit) {
  // The limit applies to each edge after magnifying: 1600 x 4 = 6400 is refused and 1600 x 3 =
  // 4800 passes. Exactly 6000 is still allowed.
  EXPECT_EQ(scaled_capture_size(1600, 100, 4).error(),
            "a 6400x400 capture is too large (limit 6000 px per edge) \u2014 lower `scale` or pick a smaller target");
  EXPECT_EQ(*scaled_capture_size(1600, 100, 3), (CaptureSize{4800, 300}));
  EXPECT_EQ(*scaled_capture_size(6000, 1, 1), (CaptureSize{6000, 1}));
  EXPECT_EQ(*scaled_capture_size(7, 3, 0), (CaptureSize{7, 3}));
}

TEST(CaptureImage, PixelLimitIsCheckedBeforeAnyPixel) {
  // Image data that cannot be decoded: only a decoder that read pixels would notice.
  Fixture over{8001, 8000, PNG_COLOR_TYPE_GRAY};
  over.rows_omitted = true;
  EXPECT_EQ(decode_capture_png(write_png(over), Rect{0, 0, 1, 1}, 1.0, 1).error(),
            "the webview PNG is 8001x8000 px (64008000 pixels; decode limit 64000000)");
  // Exactly at the limit of 64000000 the size passes, so the decoder goes on to the garbage and
  // fails there.
  Fixture garbage{8000, 8000, PNG_COLOR_TYPE_GRAY};
  garbage.rows_omitted = true;
  EXPECT_TRUE(decode_capture_png(write_png(garbage), Rect{0, 0, 1, 1}, 1.0, 1).error().starts_with("cannot read the webview PNG: "));
  Fixture at{8000, 8000, PNG_COLOR_TYPE_GRAY};
  at.rows.assign(std::size_t{8000} * 8000, 0);
  // Marks the last pixel of the image. The 2x2 crop has it as its fourth pixel, which starts at
  // byte 3 x 4 = 12 of the RGBA data.
  at.rows[std::size_t{7999} * 8000 + 7999] = 200;
  auto out = decode_capture_png(write_png(at), Rect{7998, 7998, 2, 2}, 1.0, 1);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(read_png(out->png).pixels[12], 200);
}

TEST(CaptureImage, FailureReasons) {
  // Bytes that are no PNG fail as "cannot decode"; a file with a good header and damaged image
  // data fails as "cannot read".
  EXPECT_TRUE(decode_capture_png("not a png at all", Rect{0, 0, 1, 1}, 1.0, 1).error().starts_with("cannot decode the webview PNG: "));
  const std::string whole = write_png(rgba(20, 20));
  // The end chunk takes only 12 bytes, so dropping 40 also cuts into the image data while the
  // header stays intact.
  EXPECT_TRUE(decode_capture_png(whole.substr(0, whole.size() - 40), Rect{0, 0, 1, 1}, 1.0, 1)
                  .error()
                  .starts_with("cannot read the webview PNG: "));
  EXPECT_EQ(decode_capture_png(whole, Rect{30, 30, 5, 5}, 1.0, 1).error(),
            "the subject sits outside the rendered viewport \u2014 it is probably not visible");
  EXPECT_EQ(decode_capture_png(write_png(rgba(1600, 100)), Rect{0, 0, 1600, 100}, 1.0, 4).error(),
            "a 6400x400 capture is too large (limit 6000 px per edge) \u2014 lower `scale` or pick a smaller target");
  // A request for 2^63 bytes has to come back as an error value instead of an exception, and a
  // request for none is a valid empty buffer.
  EXPECT_EQ(zeroed_capture_buffer(std::uint64_t{1} << 63).error(),
            "cannot allocate the capture: memory allocation failed because the computed capacity exceeded the collection's maximum");
  EXPECT_EQ(zeroed_capture_buffer(0)->size(), 0u);
}

}  // namespace
}  // namespace plivor::app::platform
