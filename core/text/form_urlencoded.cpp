/*
 * Converts between form text and name-value pairs. Parsing splits the raw text first and decodes
 * each part afterwards; serializing encodes each part before the separators go in, so a "&" or "="
 * inside the data is never taken for a separator.
 */
#include "core/text/form_urlencoded.hpp"

#include <algorithm>

#include "core/text/percent.hpp"

namespace plivor::text {

namespace {

std::string decode_part(std::string_view part) {
  std::string plus_as_space(part);
  // Must come before percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a
  // b+c".
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  return decode_utf8_lossy(percent_decode(plus_as_space));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!input.empty()) {
    const auto amp = input.find('&');
    const std::string_view piece = input.substr(0, amp);
    // Without the npos case, amp + 1 would wrap to 0 and the loop would never end.
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(decode_part(piece), std::string());
    } else {
      // "a%3Db=c=d" gives the name "a=b" and the value "c=d".
      out.emplace_back(decode_part(piece.substr(0, eq)), decode_part(piece.substr(eq + 1)));
    }
  }
  return out;
}

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, so that the shift below gives a table index of 0 to 15 for bytes from 0x80 up.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' ||
        c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Empty only before the first pair, as even an empty pair writes "=".
    if (!out.empty()) out += '&';
    out += form_urlencode(name) + "=" + form_urlencode(value);
  }
  return out;
}

}  // namespace plivor::text
