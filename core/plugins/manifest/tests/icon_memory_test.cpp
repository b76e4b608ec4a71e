// The icon pipeline stays within the decoder budget: the heap it takes through `new` while it
// reads, decodes, fits and encodes a 2048 x 2048 icon peaks below 32 MiB. Its own executable,
// since it counts every allocation of the process.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/plugins/manifest/icon.hpp"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
constexpr std::size_t header = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t n) {
  auto* block = static_cast<char*>(std::malloc(n + header));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = n;
  const std::size_t now = live.fetch_add(n) + n;
  for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return block + header;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - header;
  live.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace plivor::plugins {
namespace {

TEST(IconMemory, ALargeIconIsDecodedAndFittedWithinTheBudget) {
  files::TempDir dir;
  const auto path = dir.path() / "icon.png";
  {
    RgbaImage big{max_icon_side, max_icon_side,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(max_icon_side) * max_icon_side * 4)};
    for (std::size_t i = 0; i < big.pixels.size(); ++i) big.pixels[i] = static_cast<std::uint8_t>(i / 4096 + i % 7);
    auto png = encode_png(big);
    ASSERT_TRUE(png);
    ASSERT_LE(png->size(), max_icon_bytes);
    std::ofstream(path, std::ios::binary) << *png;
  }
  const std::size_t before = live.load();
  peak.store(before);
  auto url = load_icon_file(path, IconFormat::png);
  ASSERT_TRUE(url) << url.error().text();
  ASSERT_TRUE(url->has_value());
  EXPECT_TRUE((*url)->starts_with("data:image/png;base64,"));
  EXPECT_LE(peak.load() - before, icon_decoder_memory);
}

}  // namespace
}  // namespace plivor::plugins
