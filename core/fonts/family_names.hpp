// How font family names are compared: trimmed of Unicode White_Space and keyed by the full
// Unicode lower-case mapping. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace plivor::fonts {

// Without White_Space at either end. Bytes that are not valid UTF-8 are never white space.
std::string_view trim_white_space(std::string_view text);

// The full lower-case mapping of the text (root locale; final sigma in context), in UTF-8.
std::string lower_case_full(std::string_view text);

}  // namespace plivor::fonts
