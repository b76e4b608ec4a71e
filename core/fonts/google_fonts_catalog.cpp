/*
 * Parses the compiled-in catalog text into one shared, immutable catalog and answers lookups on
 * it. The JSON records state which keys the document has; the loader then checks the metadata
 * against the families actually read. A document that fails either step is logged and replaced by
 * an empty catalog, so callers find no fonts instead of handling an error. Lookups go through the
 * shared catalog and load it if they come first.
 */
#include "core/fonts/google_fonts_catalog.hpp"

#include <array>
#include <utility>

#include "core/json/record.hpp"
#include "core/logging/log.hpp"

namespace plivor::fonts {
namespace detail {
// The extern is needed: a const at namespace scope otherwise has internal linkage, and the
// definition elsewhere would not be found.
extern const std::string_view google_fonts_catalog_text;
}  // namespace detail
}  // namespace plivor::fonts

namespace plivor::json {

// Unlike FontOption's record, this one denies unknown keys, so a key added to the catalog document
// needs an entry here as well.
template <>
struct RecordOf<fonts::GoogleFont> {
  static const Record<fonts::GoogleFont>& record() {
    using F = fonts::GoogleFont;
    static const Record<F> r = Record<F>("GoogleFont")
                                   .required("id", &F::id)
                                   .required("family", &F::family)
                                   .required("category", &F::category)
                                   .required("monospaced", &F::monospaced)
                                   .required("variants", &F::variants)
                                   .required("popularity", &F::popularity)
                                   .deny_unknown();
    return r;
  }
};

template <>
struct RecordOf<fonts::GoogleFontsCatalog> {
  static const Record<fonts::GoogleFontsCatalog>& record() {
    using C = fonts::GoogleFontsCatalog;
    static const Record<C> r = Record<C>("GoogleFontsCatalog")
                                   .required("version", &C::version)
                                   .required("source", &C::source)
                                   .required("familyCount", &C::family_count)
                                   .required("families", &C::families)
                                   .deny_unknown();
    return r;
  }
};

}  // namespace plivor::json

namespace plivor::fonts {

namespace {
constexpr std::string_view log_target = "plivor_core::fonts";
}  // namespace

std::string_view category_name(FontCategory category) noexcept {
  for (const auto& [value, name] : json::EnumNames<FontCategory>::values) {
    if (value == category) return name;
  }
  // Reached only for a value outside the table, such as an enumerator added without a name.
  return "sans-serif";
}

std::optional<FontCategory> parse_category(std::string_view name) noexcept {
  for (const auto& [value, n] : json::EnumNames<FontCategory>::values) {
    if (n == name) return value;
  }
  return std::nullopt;
}

GoogleFontsCatalog load_google_fonts_catalog(std::string_view text) {
  auto read = json::from_text<GoogleFontsCatalog>(text);
  if (!read) {
    logging::error(log_target, "bundled Google Fonts catalog is invalid", {{"error", read.error().to_string()}});
    return {};
  }
  // The count guards against a list that was cut or edited without its header: a familyCount of 3
  // with two families rejects the whole document, not just the difference.
  if (read->version != 1 || read->family_count != read->families.size() ||
      !std::string_view(read->source).starts_with("https://")) {
    logging::error(log_target, "bundled Google Fonts catalog metadata is inconsistent");
    return {};
  }
  return std::move(*read);
}

std::string_view google_fonts_catalog_text() noexcept { return detail::google_fonts_catalog_text; }

const GoogleFontsCatalog& google_fonts_catalog() {
  // Initialization of a local static runs once even with concurrent first callers, so a bad
  // document is logged a single time.
  static const GoogleFontsCatalog catalog = load_google_fonts_catalog(detail::google_fonts_catalog_text);
  return catalog;
}

// Scans the list from the start, so the first of two equal ids would win. The pointer refers into
// the shared catalog and stays valid as long as that does.
const GoogleFont* find_google_font(std::string_view id) {
  for (const GoogleFont& font : google_fonts_catalog().families) {
    if (font.id.size() == id.size() && font.id == id) return &font;
  }
  return nullptr;
}

}  // namespace plivor::fonts
