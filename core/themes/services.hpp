// What the configuration needs of themes and fonts, in one include: the token check, the font
// slot rewrite, the built-in theme table and a theme's settings.
#pragma once

#include "core/fonts/font_slots.hpp"        // canonicalize_font_tokens
#include "core/themes/dropin_themes.hpp"    // resolve_theme_settings, resolve_theme_tokens
#include "core/themes/theme_document.hpp"   // built_in_themes, find_bundled_theme
#include "core/themes/token_validation.hpp" // validate_theme_token, check_css_url_values
