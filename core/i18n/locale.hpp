// The locale catalogs: flat tables from dotted keys to texts. English and German are built in;
// `locales/<code>.json` in the data folder adds languages and changes texts. Every key falls
// back to English.
//
// Threads: every function may be called from any thread; the built-in catalogs are parsed once.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/json/error.hpp"

namespace plivor::i18n {

inline constexpr std::string_view log_target = "plivor_core::i18n";

// Ordered by the byte order of the keys, as it is sent.
using LocaleCatalog = std::map<std::string, std::string>;

// The built-in catalogs, parsed on first use; empty (with one error line) when they do not parse.
const LocaleCatalog& bundled_locale_en();
const LocaleCatalog& bundled_locale_de();

// Not empty, ASCII letters, digits, '-' and '_' only.
bool valid_language_code(std::string_view code);

// One JSON object whose values are all strings; a repeated key keeps its last text.
std::expected<LocaleCatalog, json::Error> parse_flat_string_map(std::string_view text);

// The catalog of `code`: drop-in text, else built-in German (for "de"), else English. Never
// fails; each fallback is logged as a warning.
LocaleCatalog load_locale(const std::filesystem::path& data_dir, std::string_view code);

// The catalog as one JSON object, keys in byte order.
std::string catalog_json(const LocaleCatalog& catalog);

}  // namespace plivor::i18n
