// Percent-decoding and the lossy UTF-8 decoding that URLs and form data use (WHATWG URL and
// Encoding Standards). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace plivor::text {

// "%" and two hexadecimal digits become that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view bytes);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one U+FFFD (the Encoding
// Standard's decoder, which is what browsers do). A byte-order mark is kept.
std::string decode_utf8_lossy(std::string_view bytes);

// The value of an ASCII hexadecimal digit, or -1.
int hex_digit_value(char c);

}  // namespace plivor::text
