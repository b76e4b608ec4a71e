// What the configuration needs of the themes subsystem: the token check of the theme contract,
// the font-token rewrite, a theme's settings block and the built-in theme names. Passed in so
// the dotted-path setter and its tests do not depend on where the theme data lives.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::config {

struct ThemeServices {
  // Nothing when the pair may stand as a user's token override, else the contract's message.
  std::function<std::optional<std::string>(std::string_view name, std::string_view value)> validate_theme_token;
  // Rewrites the font-stack tokens from "google:<id>" sources; never fails.
  std::function<void(std::map<std::string, std::string>& tokens)> canonicalize_font_tokens;
  // The theme's `settings` (dotted path to value): built-in, with the same-name drop-in over it.
  std::function<nlohmann::json(const std::filesystem::path& data_dir, std::string_view theme)> resolve_theme_settings;
  // Exact, case-sensitive lookup in the built-in theme table.
  std::function<bool(std::string_view theme)> is_built_in_theme;
};

// The services in force: the theme data core unless a test replaced them. Set before use.
const ThemeServices& theme_services();
void set_theme_services(ThemeServices services);

}  // namespace plivor::config
