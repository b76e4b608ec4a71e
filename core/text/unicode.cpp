/*
 * Classifies code points through ICU, and trims or lower-cases UTF-8 text. The trim functions walk
 * whole sequences with utf8_sequence_at, whose length 0 marks a byte that starts no valid
 * sequence, and they return views into the caller's buffer, which must outlive them. Plain ASCII
 * takes short cuts that avoid ICU calls.
 */
#include "core/text/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/text/utf8.hpp"

namespace plivor::text {

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_grapheme_extend(char32_t c) {
  // No character below U+0300 has the property, so the lookup can be skipped.
  if (c < 0x300) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
}

bool is_printable(char32_t c) {
  // U+007F goes on to the ICU lookup, which reports it as a control.
  if (c < 0x7F) return c >= 0x20;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    // U+0020 has already returned true above, so this rejects just the other spaces, such as
    // U+00A0.
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

namespace {

// The length of the white-space character at `at`, or 0.
std::size_t space_at(std::string_view s, std::size_t at) {
  const auto [length, scalar] = utf8_sequence_at(s, at);
  return length != 0 && is_white_space(scalar) ? length : 0;
}

}  // namespace

std::string_view trim_white_space_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) {
  // Forwards, remembering where the last character that is not white space ends: a backwards
  // walk would have to guess where a sequence begins.
  std::size_t end = 0;
  // For " \xff " the first space moves i to 1, the broken byte moves i and end to 2, and the last
  // space moves i alone, so the first two bytes are kept.
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = space_at(s, i);
    if (n == 0) {
      const std::size_t length = utf8_sequence_at(s, i).length;
      // A broken byte has length 0; stepping over one byte keeps the loop moving.
      i += length == 0 ? 1 : length;
      end = i;
    } else {
      i += n;
    }
  }
  return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) { return trim_white_space_end(trim_white_space_start(s)); }

bool is_blank(std::string_view s) { return trim_white_space_start(s).empty(); }

std::string lower_case_full(std::string_view s) {
  bool ascii = true;
  for (const char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (ascii) {
    out.assign(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the process's default locale; Turkish rules,
  // for one, lower "I" to a dotless i.
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

}  // namespace plivor::text
