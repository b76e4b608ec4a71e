// UTF-8 checks shared by every reader of outside bytes (configuration, log filter, plugin output).
// Pure functions; any thread.
#pragma once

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
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t at);

bool is_valid_utf8(std::string_view bytes);

// Each byte that does not start a well-formed sequence becomes U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace plivor::text
