// Feeds arbitrary bytes to the strict theme reader and to the import name derivation. A document
// the strict reader accepts must serialise to a canonical text that reads back to the same
// document, and a derived name must be empty or a loadable theme name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/value.hpp"
#include "core/theme_store/strict_theme_document.hpp"
#include "core/theme_store/theme_file_store.hpp"
#include "core/themes/dropin_themes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plivor::themes;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = parse_theme_document_strict(text)) {
    const auto canonical = serialize_theme_document(*doc);
    if (!canonical) std::abort();
    const auto again = parse_theme_document_strict(*canonical);
    if (!again || again->tokens != doc->tokens || again->meta != doc->meta ||
        !plivor::json::strict_equal(again->settings, doc->settings)) {
      std::abort();
    }
  }
  const std::string name = derive_import_theme_name(text.substr(0, 256));
  if (!name.empty() && (!is_loadable_theme_name(name) || name.size() > 64 || name.back() == '-')) std::abort();
  return 0;
}
