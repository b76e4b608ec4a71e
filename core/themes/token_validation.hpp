// The one check of a design token's name and value against the theme contract, the
// component-token census and the Google Fonts catalog. Pure apart from the one-time loading of
// those documents; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plivor::themes {

// Nothing when the pair may stand in a theme or as a user's override, else the reason (one
// sentence without the token name; callers put the name in front).
std::optional<std::string> validate_theme_token(std::string_view name, std::string_view value);

// The simple-value rule every token value follows: not empty, no control characters, none of
// `;`, `{`, `}`, and every url() target (also written with CSS escapes, and every string URL in
// image-set(), -webkit-image-set() and src()) is data: or https:.
bool check_simple_css_value(std::string_view value);
// The same rule under the name the plugin manifest reader uses.
inline bool check_css_url_values(std::string_view value) { return check_simple_css_value(value); }

// "system" or "google:<id of the catalog>"; else the reason.
std::optional<std::string> check_font_source_value(std::string_view value);

// True when the value may make an opaque surface translucent.
bool has_non_opaque_alpha(std::string_view value);
// `normalized`: white space removed, ASCII lower-cased. True when an occurrence of the colour
// function `prefix` carries an alpha other than full opacity or is not closed.
bool color_function_has_alpha(std::string_view normalized, std::string_view prefix, bool allow_comma_alpha);

}  // namespace plivor::themes
