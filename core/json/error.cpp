/*
 * Turns a byte offset into a line and column by jumping from one line feed to the next, and joins
 * an error's message with its position if it has one.
 */
#include "core/json/error.hpp"

#include <algorithm>
#include <cstring>

namespace plivor::json {

Position position_after(std::string_view text, std::size_t consumed) {
  // An offset past the end gives the end position.
  consumed = std::min(consumed, text.size());
  Position pos;
  std::size_t line_start = 0;
  const char* data = text.data();
  for (std::size_t i = 0; i < consumed;) {
    const void* nl = std::memchr(data + i, '\n', consumed - i);
    if (nl == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
    ++pos.line;
    line_start = i;
  }
  pos.column = consumed - line_start;
  return pos;
}

std::string Error::to_string() const {
  if (!position_) return message_;
  return message_ + " at line " + std::to_string(position_->line) + " column " +
         std::to_string(position_->column);
}

}  // namespace plivor::json
