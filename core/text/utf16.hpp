// Lengths in UTF-16 code units: the unit in which the front end measures its strings, so limits
// checked here and there agree. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace plivor::text {

// One unit per scalar value in the Basic Multilingual Plane, two above it. A byte that does not
// start a well-formed UTF-8 sequence counts as the one U+FFFD it would be shown as.
std::size_t utf16_length(std::string_view utf8);

}  // namespace plivor::text
