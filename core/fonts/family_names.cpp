/*
 * Forwards both functions to the shared text code, so font names follow its rules unchanged.
 */
#include "core/fonts/family_names.hpp"

#include "core/text/unicode.hpp"

namespace plivor::fonts {

std::string_view trim_white_space(std::string_view text) { return text::trim_white_space(text); }

std::string lower_case_full(std::string_view text) { return text::lower_case_full(text); }

}  // namespace plivor::fonts
