// The icon decoders and the fit: the first byte picks the format, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/plugins/manifest/icon.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plivor::plugins;
  // Empty input has no format byte, and `size - 1` below would wrap around.
  if (size == 0) return 0;
  constexpr IconFormat formats[] = {IconFormat::png, IconFormat::jpeg, IconFormat::ico, IconFormat::webp};
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The remainder keeps the index inside the table: a first byte of 6 gives 2, which is ico.
  auto image = decode_icon(bytes, formats[data[0] % 4]);
  if (!image) return 0;
  // normalize_icon divides by both sides and indexes the pixels by them, so these promises of the
  // decoders are checked before it runs.
  if (image->width == 0 || image->height == 0 || image->width > max_icon_side || image->height > max_icon_side ||
      image->pixels.size() != static_cast<std::size_t>(image->width) * image->height * 4)
    std::abort();
  const RgbaImage fitted = normalize_icon(*image);
  if (fitted.width != icon_size || fitted.height != icon_size || fitted.pixels.size() != icon_size * icon_size * 4)
    std::abort();
  if (!encode_png(fitted)) std::abort();
  return 0;
}
