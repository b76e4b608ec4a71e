// The manifest reader and the tile reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/plugins/manifest/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = plivor::plugins::parse_manifest(text, "plivor.json");
  if (m) (void)plivor::plugins::tiles_to_json(m->tiles).dump();
  else (void)m.error().text();
  return 0;
}
