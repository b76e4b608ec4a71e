/*
 * Walks the text one decoded sequence at a time; a malformed byte advances by one, so the loop
 * ends.
 */
#include "core/text/utf16.hpp"

#include "core/text/utf8.hpp"

namespace plivor::text {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [length, scalar] = utf8_sequence_at(utf8, i);
    units += scalar > 0xFFFF ? 2 : 1;
    i += length == 0 ? 1 : length;
  }
  return units;
}

}  // namespace plivor::text
