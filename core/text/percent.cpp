/*
 * Two byte-level decoders, usable one after the other: percent-decoding may yield bytes that are
 * not UTF-8, and the lossy decoder turns any bytes into valid UTF-8.
 */
#include "core/text/percent.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace plivor::text {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Both digits must lie inside the text. A "%" that fails is copied alone and scanning resumes
    // right after it, so "%%41" becomes "%A".
    if (bytes[i] == '%' && i + 2 < bytes.size()) {
      const int hi = hex_digit_value(bytes[i + 1]);
      const int lo = hex_digit_value(bytes[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    // Four bytes hold the longest UTF-8 sequence, and the small window keeps ICU's 32-bit offsets
    // in range for any input length.
    const auto left = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - at, 4));
    std::int32_t i = 0;
    UChar32 c = 0;
    // ICU steps over the maximal subpart of an ill-formed sequence, as the Encoding Standard does.
    U8_NEXT(p, i, left, c);
    // Negative marks an ill-formed sequence; `i` has still advanced, so E2 82 before "A" gives one
    // U+FFFD, then "A".
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + at, static_cast<std::size_t>(i));
    }
    at += static_cast<std::size_t>(i);
  }
  return out;
}

}  // namespace plivor::text
