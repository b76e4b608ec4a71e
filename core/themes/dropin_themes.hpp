// Drop-in theme files (`themes/<name>.json` in the data folder) and theme resolution: the
// compiled-in base patched by the same-name drop-in. Drop-ins are read again at every call and
// never cached; every problem is logged and answered with a fallback. Any thread may call these.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/themes/theme_document.hpp"

namespace plivor::themes {

// Theme files larger than this are never read: the same limit as theme imports.
inline constexpr std::size_t max_theme_file_bytes = 512 * 1024;

// One or more of a-z, 0-9 and '-'.
bool is_loadable_theme_name(std::string_view name);

// Why the drop-in file of `name` cannot be used (unreadable, too large, not UTF-8, not a JSON
// object), or none when it reads or there is no such file. Logs nothing: the list asks it often.
std::optional<std::string> dropin_theme_problem(const std::filesystem::path& data_dir, std::string_view name);

std::optional<ThemeDocument> load_dropin_theme(const std::filesystem::path& data_dir, std::string_view name);
std::vector<std::string> list_theme_names(const std::filesystem::path& data_dir);
std::optional<ThemeMeta> load_dropin_theme_meta(const std::filesystem::path& data_dir, std::string_view name);

TokenMap resolve_theme_tokens(const std::filesystem::path& data_dir, std::string_view name);
// A JSON object of dotted configuration path to value.
nlohmann::json resolve_theme_settings(const std::filesystem::path& data_dir, std::string_view name);

}  // namespace plivor::themes
