// Feeds arbitrary bytes to the lenient theme reader (which runs the token check on every token)
// and to the token check directly, split at the first newline into name and value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/themes/theme_document.hpp"
#include "core/themes/token_validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)plivor::themes::parse_theme_document_lenient(text, "fuzz", plivor::themes::ThemeOrigin::drop_in);
  const std::size_t cut = text.find('\n');
  if (cut != std::string_view::npos) {
    (void)plivor::themes::validate_theme_token(text.substr(0, cut), text.substr(cut + 1));
    (void)plivor::themes::has_non_opaque_alpha(text.substr(cut + 1));
  }
  return 0;
}
