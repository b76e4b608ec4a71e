// The only two hosts the font download ever contacts.
#pragma once

#include <string_view>

namespace plivor::app::fonts {

inline constexpr std::string_view google_fonts_css_host = "fonts.googleapis.com";
inline constexpr std::string_view google_fonts_file_host = "fonts.gstatic.com";

}  // namespace plivor::app::fonts
