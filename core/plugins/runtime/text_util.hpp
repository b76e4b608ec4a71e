// Small text helpers of the plugin runtime.
#pragma once

#include <string>
#include <string_view>

namespace plivor::plugins {

// Removes Unicode white space (ASCII controls 9-13, space, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000) from both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace plivor::plugins
