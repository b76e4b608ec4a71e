/*
 * Checking, repair and error reporting step through the bytes with utf8_sequence_at, where length
 * 0 marks a bad position; appending encodes through ICU.
 */
#include "core/text/utf8.hpp"

namespace plivor::text {

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto n = utf8_sequence_at(bytes, i).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto n = utf8_sequence_at(bytes, i).length;
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a cut-off E2 82 at the end gives two U+FFFD.
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t scalar) {
  std::uint8_t buffer[U8_MAX_LENGTH];
  std::int32_t n = 0;
  // The macro checks neither range nor space; four bytes hold the longest form of a scalar value.
  U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(scalar));
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

std::string utf8_error_text(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto sequence = utf8_sequence_at(bytes, at);
    if (sequence.length == 0) break;
    at += sequence.length;
  }
  if (at == bytes.size()) return {};
  const auto b0 = static_cast<unsigned char>(bytes[at]);
  // C0, C1 and F5 to FF can't lead a sequence: width 1 skips the loop and reports one byte.
  std::size_t width = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 1;
  std::size_t good = 1;  // the lead byte
  for (; width > 1 && good < width; ++good) {
    if (at + good >= bytes.size()) return "incomplete utf-8 byte sequence from index " + std::to_string(at);
    const auto b = static_cast<unsigned char>(bytes[at + good]);
    unsigned char low = 0x80, high = 0xBF;
    // Only the second byte has narrower limits. ED A0 80, a surrogate, stops here with `good`
    // still 1, while E2 82 41 stops later with 2.
    if (good == 1) {
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) break;
  }
  return "invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " + std::to_string(at);
}

}  // namespace plivor::text
