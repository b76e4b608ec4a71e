/*
 * Builds CSS font-family text from family names and fills in a theme's family tokens from its
 * chosen Google fonts. A name is first tried as a generic keyword; any other name is quoted,
 * escaped and given a fallback list. The token pass goes from a slot's source token to a catalog
 * id, then to the family found there, and writes the stack built for it. It relies on the catalog
 * lookup, so its first use may load the catalog.
 */
#include "core/fonts/font_slots.hpp"

#include <array>
#include <utility>

#include "core/text/utf8.hpp"

namespace plivor::fonts {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> generic_keywords{{
    {"serif", "serif"},
    {"sans-serif", "sans-serif"},
    {"monospace", "monospace"},
    {"cursive", "cursive"},
    {"fantasy", "fantasy"},
    {"math", "math"},
    {"fangsong", "fangsong"},
    {"system-ui", "system-ui, sans-serif"},
    {"ui-sans-serif", "system-ui, sans-serif"},
    {"ui-rounded", "system-ui, sans-serif"},
    {"ui-serif", "ui-serif, serif"},
    {"ui-monospace", "ui-monospace, monospace"},
}};

std::string_view category_fallback(FontCategory category) {
  switch (category) {
    case FontCategory::serif:
      return "serif";
    case FontCategory::monospace:
      return "ui-monospace, monospace";
    case FontCategory::handwriting:
      return "cursive";
    case FontCategory::sans_serif:
    case FontCategory::display:
      break;
  }
  return "system-ui, sans-serif";
}

// The code point of `s` at `i` (advancing it), or 0x100 for a byte that starts no valid sequence,
// which the caller copies unchanged; C1 controls are told apart from other non-ASCII text.
char32_t decode_at(std::string_view s, std::size_t& i) {
  // Length 0 marks an invalid byte. Stepping over one byte keeps the caller's loop moving, and
  // 0x100 lies outside the control ranges it replaces: a lone 0x85 is copied, while the valid pair
  // C2 85 decodes to U+0085 and is replaced.
  const auto [length, scalar] = text::utf8_sequence_at(s, i);
  i += length == 0 ? 1 : length;
  return length == 0 ? 0x100 : scalar;
}

struct Slot {
  std::string_view family_token;
  std::string_view source_token;
  bool always_monospace;
};

// The indexes rely on font_family_tokens listing sans first; swapping that array would pair each
// source with the wrong family token.
constexpr std::array<Slot, 2> slots{{
    {font_family_tokens[0], "--pv-font-sans-source", false},
    {font_family_tokens[1], "--pv-font-mono-source", true},
}};

}  // namespace

std::optional<std::string_view> generic_keyword_stack(std::string_view name) {
  std::string lowered(name);
  // Folds ASCII letters by hand, so the result does not depend on the locale.
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [keyword, list] : generic_keywords) {
    if (lowered == keyword) return list;
  }
  return std::nullopt;
}

std::string css_family_stack(std::string_view family, FontCategory category, bool monospaced) {
  // Keywords must stay unquoted, since CSS reads a quoted 'serif' as an ordinary family name.
  // Category and the monospace flag play no part here.
  if (const auto list = generic_keyword_stack(family)) return std::string(*list);
  const std::string_view fallback =
      monospaced || category == FontCategory::monospace ? "ui-monospace, monospace" : category_fallback(category);

  std::string out = "'";
  for (std::size_t i = 0; i < family.size();) {
    const std::size_t start = i;
    const char32_t cp = decode_at(family, i);
    // Control characters, including a line break that would end a CSS string early, become the
    // replacement character. Quotes and backslashes are escaped below: Bob's gives 'Bob\'s'.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (cp == '\'') {
      out += "\\'";
    } else if (cp == '\\') {
      out += "\\\\";
    } else {
      out.append(family.substr(start, i - start));
    }
  }
  out += "', ";
  out += fallback;
  return out;
}

void canonicalize_font_tokens(TokenMap& tokens) {
  constexpr std::string_view prefix = "google:";
  for (const Slot& slot : slots) {
    const auto source = tokens.find(std::string(slot.source_token));
    if (source == tokens.end()) continue;
    const std::string_view value = source->second;
    if (value.size() < prefix.size() || !value.starts_with(prefix)) continue;
    const GoogleFont* font = find_google_font(value.substr(prefix.size()));
    if (font == nullptr) continue;
    // The mono slot forces the monospace fallback whatever the font is: a serif family Lora gives
    // "'Lora', serif" for sans but "'Lora', ui-monospace, monospace" for mono.
    tokens[std::string(slot.family_token)] =
        css_family_stack(font->family, font->category, slot.always_monospace || font->monospaced);
  }
}

}  // namespace plivor::fonts
