/*
 * Walks the text once, copying plain bytes and replacing each escape by the character it names.
 */
#include "core/text/css.hpp"

#include "core/text/utf8.hpp"

namespace plivor::text {

std::string css_unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i++];
      continue;
    }
    ++i;
    if (!is_hex_digit(s[i])) {
      out += s[i++];
      continue;
    }
    char32_t cp = 0;
    for (std::size_t digits = 0; i < s.size() && digits < 6 && is_hex_digit(s[i]); ++i, ++digits) {
      const char c = s[i];
      // OR with 0x20 folds A-F to lower case: "E9" gives 14, then 14 * 16 + 9 = 233.
      cp = cp * 16 + static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // CR is left out here because it is swallowed only together with a following LF.
    if (i < s.size() && s[i] != '\r' && is_css_white_space(s[i])) ++i;
    else if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') i += 2;
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace plivor::text
