/*
 * Rewrites a text one UTF-8 sequence at a time so that its unprintable characters become visible;
 * quote_escaped() only adds the quotes around escaped().
 */
#include "core/text/quote.hpp"

#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace plivor::text {

std::string escaped(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto [length, c] = utf8_sequence_at(s, i);
    // Only one byte is skipped, so decoding is tried again at the very next one.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const std::size_t start = i;
    i += length;
    switch (c) {
      // `continue` here goes on with the loop, past the printable test below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (is_printable(c) && !is_grapheme_extend(c)) {
      out.append(s, start, length);
      continue;
    }
    char digits[8];
    int n = 0;
    for (std::uint32_t v = c; v != 0 || n == 0; v >>= 4) digits[n++] = hex[v & 0xF];
    out += "\\u{";
    while (n > 0) out.push_back(digits[--n]);
    out.push_back('}');
  }
  return out;
}

std::string quote_escaped(std::string_view s) { return '"' + escaped(s) + '"'; }

}  // namespace plivor::text
