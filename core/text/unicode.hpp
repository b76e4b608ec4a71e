// Unicode properties from ICU, for every text check of the program: white space, printable
// characters, combining marks. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace plivor::text {

// The White_Space property (tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// Grapheme_Extend: combining marks and the like, which attach to the character before them.
bool is_grapheme_extend(char32_t c);

// False for controls, format characters, surrogates, private use, unassigned code points, line
// and paragraph separators and every space separator but U+0020.
bool is_printable(char32_t c);

// Without white space at the start, at the end or at both ends. Bytes that are not valid UTF-8
// count as text, never as white space.
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);
std::string_view trim_white_space(std::string_view s);

// Empty or nothing but white space.
bool is_blank(std::string_view s);

// The full Unicode lower-case mapping (root locale, so one character may become several).
// Bytes that are not valid UTF-8 become U+FFFD.
std::string lower_case_full(std::string_view s);

}  // namespace plivor::text
