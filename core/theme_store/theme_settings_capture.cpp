/*
 * Copies the allowlisted settings out of a configuration by turning each dotted path into a JSON
 * Pointer: `layout.position` is looked up as `/layout/position` but returned under its dotted
 * name.
 */
#include "core/theme_store/theme_settings_capture.hpp"

#include "core/config/config_paths.hpp"

namespace plivor::themes {

std::vector<std::pair<std::string, nlohmann::json>> settings_paths_to_json_pointers(const nlohmann::json& config) {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  for (const std::string_view path : config::theme_settings_allowlist()) {
    std::string pointer = "/" + std::string(path);
    for (char& c : pointer) {
      if (c == '.') c = '/';
    }
    const nlohmann::json::json_pointer ptr(pointer);
    // The test comes first because `at` throws on a path that does not resolve.
    if (config.contains(ptr)) out.emplace_back(std::string(path), config.at(ptr));
  }
  return out;
}

}  // namespace plivor::themes
