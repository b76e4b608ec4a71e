// The built-in Google Fonts catalog snapshot: every family the font cache may download, looked
// up by catalog id. Loaded once, on first use, from a document compiled into the program.
// Thread-safe: any thread may call these at any time; the catalog is immutable once loaded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/record.hpp"

namespace plivor::fonts {

enum class FontCategory { sans_serif, serif, monospace, display, handwriting };

// "sans-serif", "serif", "monospace", "display", "handwriting".
std::string_view category_name(FontCategory category) noexcept;
std::optional<FontCategory> parse_category(std::string_view name) noexcept;

struct GoogleFont {
  std::string id;  // also the family's folder name in the font cache
  std::string family;
  FontCategory category = FontCategory::sans_serif;
  bool monospaced = false;
  std::vector<std::string> variants;  // "400", "700i", ...
  std::uint64_t popularity = 0;       // smaller is more popular; 2147483647 means unranked

  bool operator==(const GoogleFont&) const = default;
};

struct GoogleFontsCatalog {
  std::uint8_t version = 1;
  std::string source;
  std::uint64_t family_count = 0;
  std::vector<GoogleFont> families;
};

// Reads a catalog document. On a read failure or a broken consistency rule it logs the one
// error event and returns the empty catalog (version 1, no source, no families).
GoogleFontsCatalog load_google_fonts_catalog(std::string_view text);

// The shared catalog, loaded from the compiled-in snapshot on first call.
const GoogleFontsCatalog& google_fonts_catalog();

// Exact, case-sensitive id match; nullptr when the catalog has no such family.
const GoogleFont* find_google_font(std::string_view id);

// The compiled-in snapshot text.
std::string_view google_fonts_catalog_text() noexcept;

}  // namespace plivor::fonts

namespace plivor::json {

template <>
struct EnumNames<fonts::FontCategory> {
  static constexpr std::array<std::pair<fonts::FontCategory, std::string_view>, 5> values{{
      {fonts::FontCategory::sans_serif, "sans-serif"},
      {fonts::FontCategory::serif, "serif"},
      {fonts::FontCategory::monospace, "monospace"},
      {fonts::FontCategory::display, "display"},
      {fonts::FontCategory::handwriting, "handwriting"},
  }};
  static constexpr std::string_view description =
      "Broad Google Fonts categories; system faces can only reliably identify\n"
      "monospace, so other installed faces use the closest generic category.";
};

}  // namespace plivor::json
