// UTF-8 checks shared by every reader of outside bytes (configuration, JSON, log filter, plugin
// output, themes). Pure functions; any thread.
#pragma once

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plivor::text {

struct Utf8Sequence {
  std::size_t length = 0;  // 0: the bytes at the position are not a well-formed sequence
  std::uint32_t scalar = 0;
};

// The well-formed sequence starting at `at` (no overlong forms, no surrogates, at most U+10FFFF).
// Inline: the JSON reader calls it for every non-ASCII character.
inline Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(bytes[at]);
  if (b0 < 0x80) return {1, b0};
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
  const auto left = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - at, 4));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(p, i, left, c);
  if (c < 0) return {};
  return {static_cast<std::size_t>(i), static_cast<std::uint32_t>(c)};
}

bool is_valid_utf8(std::string_view bytes);

// Where well-formed UTF-8 ends, as a decoder reports it: "invalid utf-8 sequence of <n> bytes
// from index <i>", or "incomplete utf-8 byte sequence from index <i>" when the input ends inside
// a sequence; empty for valid text.
std::string utf8_error_text(std::string_view bytes);

// Each byte that does not start a well-formed sequence becomes U+FFFD.
std::string repair_utf8(std::string_view bytes);

// Appends the UTF-8 form of a scalar value (callers pass no surrogates, nothing above U+10FFFF).
void append_utf8(std::string& out, char32_t scalar);

}  // namespace plivor::text
