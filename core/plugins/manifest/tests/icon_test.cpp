/*
 * Tests icon handling from the pixel fit up to loading a plugin folder. Helpers build small images
 * in memory with real encoders, or byte by byte for ICO and DIB, and the IconFolder fixture writes
 * them into a fresh folder beside a valid manifest. The load then runs on that folder, and its
 * data URL is decoded back to pixels for comparison. The generated images share one colour, so a
 * red value near 200 identifies icon pixels.
 */
#include "core/plugins/manifest/icon.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <jpeglib.h>
#include <png.h>
#include <openssl/evp.h>
#include <webp/encode.h>

#include "core/plugins/manifest/plugin_folder.hpp"

namespace plivor::plugins {
namespace {

namespace fs = std::filesystem;

RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = 200;
    img.pixels[i + 1] = 40;
    img.pixels[i + 2] = 10;
    img.pixels[i + 3] = alpha;
  }
  return img;
}

std::string png_of(const RgbaImage& img) { return *encode_png(img); }

std::string jpeg_of(const RgbaImage& img) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates this buffer and hands it over: out and size are final once
  // jpeg_finish_compress has run, and the caller frees it.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = 4;
  // Set before jpeg_set_defaults, which picks its settings from the input colour space. The fourth
  // byte of each pixel is skipped, as JPEG has no alpha.
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(img.pixels.data()) + static_cast<std::size_t>(c.next_scanline) * img.width * 4;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  free(out);
  return bytes;
}

std::string webp_of(const RgbaImage& img) {
  uint8_t* out = nullptr;
  size_t size = WebPEncodeLosslessRGBA(img.pixels.data(), static_cast<int>(img.width), static_cast<int>(img.height),
                                       static_cast<int>(img.width * 4), &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first gives little-endian on any host: 0x01020304 is stored as 04 03 02 01.
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// Wraps one image as a single-entry icon file: a 6-byte header and a 16-byte entry, so the image
// starts at offset 22. The entry holds each side in one byte and says 32 bits per pixel whatever
// the payload is.
std::string ico_of(const std::string& image, std::uint8_t w, std::uint8_t h) {
  std::string s;
  put16(s, 0);
  put16(s, 1);
  put16(s, 1);
  s.push_back(static_cast<char>(w));
  s.push_back(static_cast<char>(h));
  s.push_back(0);
  s.push_back(0);
  put16(s, 1);
  put16(s, 32);
  put32(s, static_cast<std::uint32_t>(image.size()));
  put32(s, 22);
  return s + image;
}

// A 32-bit DIB with its AND mask; the top-left pixel is transparent through the mask of a 24-bit one.
std::string bmp_dib(std::uint32_t w, std::uint32_t h, int bpp) {
  std::string s;
  put32(s, 40);
  put32(s, w);
  // A DIB inside an icon counts colour rows and mask rows together, hence twice the height.
  put32(s, h * 2);
  put16(s, 1);
  put16(s, static_cast<std::uint32_t>(bpp));
  for (int i = 0; i < 6; ++i) put32(s, 0);
  // Rows are padded to 4 bytes: 4 pixels at 24 bits are 96 bits, giving 12 bytes. The mask row
  // below has one bit per pixel and the same padding, so 4 pixels take 4 bytes.
  std::size_t stride = ((w * bpp + 31) / 32) * 4;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < w; ++x) {
      row += std::string{char(10), char(40), char(200)};  // blue, green, red
      if (bpp == 32) row.push_back(char(255));
    }
    row.resize(stride, '\0');
    s += row;
  }
  std::size_t mask_stride = ((w + 31) / 32) * 4;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::string row(mask_stride, '\0');
    if (y == h - 1) row[0] = static_cast<char>(0x80);  // bottom-up: the last stored row is the top row
    s += row;
  }
  return s;
}

class IconFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plivor-icon-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    write("plivor.json",
          R"({"id":"demo","name":"D","version":"1","protocolVersion":1,"runtime":"python","entry":"m.py","tiles":[{"id":"t","name":"T"}]})");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
  PluginManifest load() {
    auto m = load_plugin_folder(dir_);
    EXPECT_TRUE(m) << m.error().text();
    return *m;
  }
  fs::path dir_;
};

RgbaImage decode_url(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(url.starts_with(prefix));
  std::string b64 = url.substr(prefix.size());
  std::string bin(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bin.data()), reinterpret_cast<const unsigned char*>(b64.data()),
                          static_cast<int>(b64.size()));
  // EVP_DecodeBlock counts padding as decoded zero bytes: "TQ==" returns 3, and taking off 2
  // leaves the single real byte.
  bin.resize(static_cast<std::size_t>(n) - (b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0));
  auto img = decode_icon(bin, IconFormat::png);
  EXPECT_TRUE(img);
  return img.value_or(RgbaImage{});
}

const std::uint8_t* px(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  return img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
}

TEST(NormalizeIcon, FitsAndCentres) {
  struct Case {
    std::uint32_t w, h, x, y, nw, nh;
  };
  // Each case gives the source size, then the offset and size of the fitted image. 256x128 halves
  // to 128x64 with (128 - 64) / 2 = 32 rows above. 3x2 gives 128 * 2 / 3 = 85.3, so 85 rows, and
  // an offset of 43 / 2 = 21, rounded down; 1x300 keeps a width of at least 1.
  for (const auto& c : std::vector<Case>{{16, 16, 0, 0, 128, 128}, {256, 128, 0, 32, 128, 64}, {100, 50, 0, 32, 128, 64},
                                         {1, 300, 63, 0, 1, 128}, {3, 2, 0, 21, 128, 85}}) {
    auto out = normalize_icon(solid(c.w, c.h));
    ASSERT_EQ(out.width, 128u);
    for (std::uint32_t y = 0; y < 128; ++y)
      for (std::uint32_t x = 0; x < 128; ++x) {
        bool inside = x >= c.x && x < c.x + c.nw && y >= c.y && y < c.y + c.nh;
        const auto* p = px(out, x, y);
        if (inside) {
          ASSERT_EQ(p[3], 255) << c.w << "x" << c.h << " at " << x << "," << y;
          ASSERT_EQ(p[0], 200);
        } else {
          ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << c.w << "x" << c.h << " at " << x << "," << y;
        }
      }
  }
  auto clear = normalize_icon(solid(10, 10, 0));
  for (auto v : clear.pixels) ASSERT_EQ(v, 0);
}

TEST_F(IconFolder, RealEncodersGiveThe128PixelPng) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  // Sources are all twice as wide as high, so each fits to 128x64 with 32 empty rows above: row 10
  // is margin and row 64 is image. The two icon.ico cases cover a PNG and a DIB payload.
  for (const auto& c : std::vector<Case>{{"icon.png", png_of(solid(256, 128))},
                                         {"icon.jpg", jpeg_of(solid(64, 32))},
                                         {"icon.jpeg", jpeg_of(solid(64, 32))},
                                         {"icon.ico", ico_of(png_of(solid(64, 32)), 64, 32)},
                                         {"icon.ico", ico_of(bmp_dib(32, 16, 32), 32, 16)},
                                         {"icon.webp", webp_of(solid(200, 100))}}) {
    // Clearing the earlier icon matters because the first usable candidate wins: a leftover
    // icon.png would hide the formats after it.
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "plivor.json") fs::remove(e.path());
    write(c.name, c.bytes);
    auto m = load();
    EXPECT_TRUE(m.diagnostics.empty()) << c.name << ": " << (m.diagnostics.empty() ? "" : m.diagnostics[0]);
    ASSERT_TRUE(m.icon_data_url) << c.name;
    auto img = decode_url(*m.icon_data_url);
    ASSERT_EQ(img.width, 128u);
    ASSERT_EQ(img.height, 128u);
    EXPECT_EQ(px(img, 64, 10)[3], 0) << c.name;  // top margin
    EXPECT_EQ(px(img, 64, 64)[3], 255) << c.name;
    // JPEG is lossy, so the red value gets a tolerance of 4.
    EXPECT_NEAR(px(img, 64, 64)[0], 200, 4) << c.name;
  }
  // The 24-bit DIB's AND mask makes its top-left pixel transparent.
  auto masked = decode_icon(ico_of(bmp_dib(4, 4, 24), 4, 4), IconFormat::ico);
  ASSERT_TRUE(masked);
  EXPECT_EQ(px(*masked, 0, 0)[3], 0);
  EXPECT_EQ(px(*masked, 1, 0)[3], 255);
}

TEST_F(IconFolder, CandidatesAndFaults) {
  const std::string tail = "); replace it with a valid 128x128 image of at most 524288 bytes and 2048 px per side";
  EXPECT_FALSE(load().icon_data_url);
  EXPECT_TRUE(load().diagnostics.empty());

  // Each candidate gets a different fault, so five diagnostics must come back in candidate order.
  write("icon.png", "not a png");
  write("icon.jpg", png_of(solid(8, 8)));  // decoded by its name, as JPEG
  fs::create_directory(dir_ / "icon.jpeg");
  fs::create_symlink(dir_ / "icon.jpg", dir_ / "icon.ico");
  write("icon.webp", webp_of(solid(3000, 10)));
  auto m = load();
  EXPECT_FALSE(m.icon_data_url);
  ASSERT_EQ(m.diagnostics.size(), 5u);
  EXPECT_TRUE(m.diagnostics[0].starts_with("icon.png was ignored (cannot decode or normalize icon: ")) << m.diagnostics[0];
  EXPECT_TRUE(m.diagnostics[1].starts_with("icon.jpg was ignored (cannot decode or normalize icon: ")) << m.diagnostics[1];
  EXPECT_EQ(m.diagnostics[2], "icon.jpeg was ignored (icon must be a regular file, not a symlink or directory" + tail);
  EXPECT_EQ(m.diagnostics[3], "icon.ico was ignored (icon must be a regular file, not a symlink or directory" + tail);
  EXPECT_TRUE(m.diagnostics[4].starts_with("icon.webp was ignored (cannot decode or normalize icon: ")) << m.diagnostics[4];

  // A dangling link is refused too, not skipped; a file over the limit is refused before decoding.
  fs::remove(dir_ / "icon.ico");
  // Index 3 below shows that the link was reported: a skipped icon.ico would put icon.webp there.
  fs::create_symlink(dir_ / "missing.png", dir_ / "icon.ico");
  std::string big = png_of(solid(8, 8));
  // Padding brings the file to one byte over the limit; the later write stops exactly at it and is
  // accepted.
  write("icon.png", big + std::string(max_icon_bytes + 1 - big.size(), '\0'));
  m = load();
  EXPECT_EQ(m.diagnostics[0], "icon.png was ignored (icon exceeds the 524288-byte file limit" + tail);
  EXPECT_EQ(m.diagnostics[3], "icon.ico was ignored (icon must be a regular file, not a symlink or directory" + tail);
  write("icon.png", big + std::string(max_icon_bytes - big.size(), '\0'));  // trailing bytes after IEND are ignored
  m = load();
  EXPECT_TRUE(m.icon_data_url);
  // No diagnostics although the other four are still faulty, since a good icon.png ends the
  // search.
  EXPECT_TRUE(m.diagnostics.empty());
}

TEST_F(IconFolder, ManifestFaultsFailTheLoad) {
  fs::remove(dir_ / "plivor.json");
  auto missing = load_plugin_folder(dir_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "cannot read " + (dir_ / "plivor.json").string() + ": No such file or directory");
  // Byte 0xFF never occurs in UTF-8, so the text is refused before the JSON reader sees it.
  write("plivor.json", "{\"id\":\"\xff\"}");
  auto bad = load_plugin_folder(dir_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "cannot read " + (dir_ / "plivor.json").string() + ": stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace plivor::plugins
