/*
 * Loads a language's UI strings as a map from key to text, either from text built into the program
 * or from a JSON file in the data folder. load_locale picks the source and flat_strings parses it;
 * text that is not a JSON object gives an empty map, which for a drop-in file leads on to English.
 * A catalog is taken whole: keys missing from a drop-in file are not filled in from English.
 */
#include "app/commands/locale_catalog.hpp"

#include "core/files/read_file.hpp"
#include "core/json/reader.hpp"

namespace plivor::app::commands {

namespace detail {
extern const std::string_view locale_en_text;
extern const std::string_view locale_de_text;
}  // namespace detail

namespace {

constexpr std::size_t max_catalog_bytes = 1u << 20;

// A flat object of strings; other members are skipped.
std::map<std::string, std::string> flat_strings(std::string_view text) {
  std::map<std::string, std::string> out;
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [key, value] : parsed->items())
    if (value.is_string()) out.emplace(key, value.get<std::string>());
  return out;
}

// Accepts 1 to 35 ASCII letters, digits, "-" and "_". "pt-BR" passes; "../en" fails, because dots
// and slashes could lead out of the locales folder.
bool valid_code(std::string_view code) {
  if (code.empty() || code.size() > 35) return false;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

std::map<std::string, std::string> load_locale(const std::filesystem::path& data_dir, std::string_view language) {
  // Built-in codes are matched first and exactly, so for "en" or "de" a drop-in file is not
  // consulted.
  if (language == "en") return flat_strings(detail::locale_en_text);
  if (language == "de") return flat_strings(detail::locale_de_text);
  // The code becomes a file name: only plain codes are looked up.
  if (valid_code(language)) {
    auto text = files::read_file(data_dir / "locales" / (std::string(language) + ".json"), max_catalog_bytes);
    if (text) {
      auto catalog = flat_strings(*text);
      if (!catalog.empty()) return catalog;
    }
  }
  return flat_strings(detail::locale_en_text);
}

}  // namespace plivor::app::commands
