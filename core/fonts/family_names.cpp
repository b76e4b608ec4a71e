#include "core/fonts/family_names.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/text/utf8.hpp"

namespace plivor::fonts {

namespace {

// The length of the white-space character at `at`, or 0.
std::size_t space_at(std::string_view s, std::size_t at) {
  const auto [length, scalar] = text::utf8_sequence_at(s, at);
  return length != 0 && u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE) ? length : 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const std::size_t n = space_at(s, i);
    if (n == 0) {
      const std::size_t length = text::utf8_sequence_at(s, i).length;
      i += length == 0 ? 1 : length;
      end = i;
    } else {
      i += n;
    }
  }
  return s.substr(begin, end - begin);
}

std::string lower_case_full(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (ascii) {
    out.assign(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

}  // namespace plivor::fonts
