/*
 * Holds the one set of theme functions that the configuration code calls, guarded by a mutex. By
 * default they forward to the themes and fonts code; set_theme_services can replace some or all of
 * them.
 */
#include "core/config/theme_services.hpp"

#include <mutex>

#include "core/themes/services.hpp"

namespace plivor::config {

namespace {

// The theme data core of the program.
ThemeServices unset_services() {
  ThemeServices s;
  s.validate_theme_token = [](std::string_view name, std::string_view value) {
    return themes::validate_theme_token(name, value);
  };
  s.canonicalize_font_tokens = [](std::map<std::string, std::string>& tokens) { fonts::canonicalize_font_tokens(tokens); };
  s.resolve_theme_settings = [](const std::filesystem::path& data_dir, std::string_view theme) {
    return themes::resolve_theme_settings(data_dir, theme);
  };
  s.is_built_in_theme = [](std::string_view theme) { return themes::find_bundled_theme(theme) != nullptr; };
  return s;
}

std::mutex services_mutex;
// Built on first call, so it does not depend on the initialisation order of other static objects.
ThemeServices& services_slot() {
  static ThemeServices services = unset_services();
  return services;
}

}  // namespace

const ThemeServices& theme_services() {
  std::lock_guard lock(services_mutex);
  return services_slot();
}

void set_theme_services(ThemeServices services) {
  std::lock_guard lock(services_mutex);
  // Gaps are filled from the defaults, not from the set in force, so passing an empty
  // ThemeServices undoes an earlier replacement.
  ThemeServices fallback = unset_services();
  if (!services.validate_theme_token) services.validate_theme_token = fallback.validate_theme_token;
  if (!services.canonicalize_font_tokens) services.canonicalize_font_tokens = fallback.canonicalize_font_tokens;
  if (!services.resolve_theme_settings) services.resolve_theme_settings = fallback.resolve_theme_settings;
  if (!services.is_built_in_theme) services.is_built_in_theme = fallback.is_built_in_theme;
  services_slot() = std::move(services);
}

}  // namespace plivor::config
