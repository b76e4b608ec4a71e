// The two font slots of a theme (sans and mono) and the CSS family lists built for them.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/fonts/google_fonts_catalog.hpp"

namespace plivor::fonts {

using TokenMap = std::map<std::string, std::string>;

// The tokens that hold the two slots' family lists, sans first.
inline constexpr std::array<std::string_view, 2> font_family_tokens{"--pv-font-sans", "--pv-font-mono"};

// The list a CSS generic keyword (any ASCII case) stands for in a slot, such as
// "system-ui, sans-serif" for "ui-sans-serif"; none for any other name. Pure.
std::optional<std::string_view> generic_keyword_stack(std::string_view name);

// The family name, quoted, followed by a generic fallback ("'Lora', serif"); a CSS generic
// keyword in any ASCII case gives its own list unquoted. Pure.
std::string css_family_stack(std::string_view family, FontCategory category, bool monospaced);

// For each slot whose source token is "google:<id>" of a catalog family, sets the slot's family
// token to that family's stack. Every other entry stays as it is. Never fails.
void canonicalize_font_tokens(TokenMap& tokens);

}  // namespace plivor::fonts
