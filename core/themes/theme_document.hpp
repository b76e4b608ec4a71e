// Theme documents in memory, their lenient reader, and the four compiled-in themes.
// The compiled-in table is built once on first use and read-only after; any thread may read it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plivor::themes {

using TokenMap = std::map<std::string, std::string>;

struct ThemeMeta {
  std::optional<std::string> name;
  std::optional<std::string> author;
  std::optional<std::string> version;
  std::optional<std::string> description;

  bool empty() const { return !name && !author && !version && !description; }
  bool operator==(const ThemeMeta&) const = default;
};

struct ThemeDocument {
  TokenMap tokens;
  nlohmann::json settings = nlohmann::json::object();  // dotted path -> value, ordered by path
  ThemeMeta meta;
};

enum class ThemeOrigin { bundled, drop_in };

// Reads a theme document leniently: nothing only when the text is not one JSON object; every
// other defect drops just that member, with a warning naming `source`. A bundled document's
// token values are taken as they stand (the tests check them).
std::optional<ThemeDocument> parse_theme_document_lenient(std::string_view text, std::string_view source,
                                                          ThemeOrigin origin);

struct BundledTheme {
  std::string name;
  ThemeDocument document;
};

// default, paper, terminal, topbar (those that read).
const std::vector<BundledTheme>& bundled_themes();
// The same table under the name the configuration uses.
inline const std::vector<BundledTheme>& built_in_themes() { return bundled_themes(); }

const BundledTheme* find_bundled_theme(std::string_view name);  // byte-exact
bool is_bundled_theme_name(std::string_view name);
std::vector<std::string> bundled_theme_names();

// The tokens of `default`, or a shared empty map when it is missing.
const TokenMap& default_bundled_theme();

// The compiled-in text of a built-in theme ("" for any other name).
std::string_view bundled_theme_text(std::string_view name) noexcept;

}  // namespace plivor::themes
