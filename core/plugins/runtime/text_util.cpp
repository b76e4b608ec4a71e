/*
 * Trims Unicode white space from both ends of UTF-8 text without copying: the result is a view
 * into the caller's buffer, so it is valid only as long as that buffer.
 */
#include "core/plugins/runtime/text_util.hpp"

namespace plivor::plugins {

namespace {

// Length of the white-space character at i, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  // Reading past the end gives 0, so a cut-off sequence matches nothing.
  auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  return 0;
}

// Length of the white-space character that ends at `end` (exclusive), or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  // The length must match exactly: for C2 A0 at the end, n = 1 sees A0 alone and gets 0, then n =
  // 2 matches.
  for (std::size_t n = 1; n <= 3 && n <= end; ++n)
    if (space_at(s, end - n) == n) return n;
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t n = space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  while (end > begin) {
    std::size_t n = space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace plivor::plugins
