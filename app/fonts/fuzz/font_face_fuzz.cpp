// Feeds arbitrary bytes to the stylesheet parser and the manifest reader: neither may crash,
// every accepted face must satisfy the rules the download relies on, and an accepted manifest
// must write out and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/fonts/css/font_face_parser.hpp"
#include "app/fonts/google_font_cache.hpp"
#include "app/fonts/google_hosts.hpp"

namespace fonts = plivor::app::fonts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto faces = fonts::css::parse_font_faces(text, "Inter")) {
    if (faces->empty() || faces->size() > fonts::css::max_font_faces) std::abort();
    for (const auto& face : *faces) {
      if (!fonts::css::check_google_font_url(face.url, fonts::google_fonts_file_host)) std::abort();
      if (face.url.has_query() || !face.url.encoded_path().ends_with(".woff2")) std::abort();
      if (face.style != "normal" && face.style != "italic") std::abort();
      if (!fonts::css::parse_font_face_weight(face.weight)) std::abort();
    }
  }
  if (auto manifest = fonts::read_manifest(text)) {
    const std::string written = fonts::manifest_text(*manifest);
    auto again = fonts::read_manifest(written);
    if (!again || fonts::manifest_text(*again) != written) std::abort();
  }
  return 0;
}
