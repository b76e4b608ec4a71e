/*
 * Finds theme files in the data folder and lays their tokens and settings, key by key, over the
 * bundled theme of the same name. Both resolvers and the metadata lookup go through
 * `load_dropin_theme`, which checks the name, the size and the encoding before the lenient parse.
 * `dropin_theme_problem` walks the same checks but returns the reason instead of logging it.
 * Nothing is kept between calls, so two calls can see different file contents.
 */
#include "core/themes/dropin_themes.hpp"

#include <algorithm>
#include <system_error>

#include "core/files/read_file.hpp"
#include "core/json/reader.hpp"
#include "core/fonts/font_slots.hpp"
#include "core/logging/log.hpp"
#include "core/text/utf8.hpp"

namespace plivor::themes {

namespace {

constexpr std::string_view log_target = "plivor_core::themes";

}  // namespace

// Dots and slashes are refused, so the path joined from a passing name is a direct child of
// `themes`. The comparison is by byte, so capitals and non-ASCII letters fail under every locale.
bool is_loadable_theme_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::optional<ThemeDocument> load_dropin_theme(const std::filesystem::path& data_dir, std::string_view name) {
  if (!is_loadable_theme_name(name)) {
    logging::warn(log_target, "invalid theme name; falling back to default", {{"theme_name", name}});
    return std::nullopt;
  }
  const std::filesystem::path path = data_dir / "themes" / (std::string(name) + ".json");
  const std::string shown = path.string();
  auto text = files::read_file(path, max_theme_file_bytes);
  if (!text) {
    // A missing file is the normal case for a bundled theme without a patch, so it returns none
    // without a warning.
    if (text.error().missing()) return std::nullopt;
    const std::string error = text.error().kind == files::ReadError::Kind::too_large
                                  ? "file is larger than the 512 KiB theme size limit"
                                  : text.error().message();
    logging::warn(log_target, "theme drop-in not readable; falling back to default", {{"error", error}, {"path", shown}});
    return std::nullopt;
  }
  if (!::plivor::text::is_valid_utf8(*text)) {
    logging::warn(log_target, "theme drop-in not readable; falling back to default",
                  {{"error", "stream did not contain valid UTF-8"}, {"path", shown}});
    return std::nullopt;
  }
  return parse_theme_document_lenient(*text, shown, ThemeOrigin::drop_in);
}

std::optional<std::string> dropin_theme_problem(const std::filesystem::path& data_dir, std::string_view name) {
  if (!is_loadable_theme_name(name)) return "the file name is not a theme name (use a-z, 0-9 and -)";
  auto text = files::read_file(data_dir / "themes" / (std::string(name) + ".json"), max_theme_file_bytes);
  if (!text) {
    // None means "no problem" here, whereas in `load_dropin_theme` it means "no document".
    if (text.error().missing()) return std::nullopt;
    if (text.error().kind == files::ReadError::Kind::too_large) return "file is larger than the 512 KiB theme size limit";
    return text.error().message();
  }
  if (!::plivor::text::is_valid_utf8(*text)) return "stream did not contain valid UTF-8";
  auto parsed = json::parse(*text);
  if (!parsed) return parsed.error().to_string();
  // Only the top-level shape is judged: a file whose tokens are all refused one by one still
  // reports no problem.
  if (!parsed->is_object()) return "invalid type: " + std::string(parsed->type_name()) + ", expected a JSON object";
  return std::nullopt;
}

std::vector<std::string> list_theme_names(const std::filesystem::path& data_dir) {
  std::vector<std::string> names = bundled_theme_names();
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir / "themes", ec);
  // Without a readable `themes` folder the bundled names alone are returned. A scan that fails
  // midway does not throw and keeps the names found so far.
  if (!ec) {
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string file = it->path().filename().string();
      const std::size_t dot = file.rfind('.');
      // Splits at the last dot, so `a.b.json` gives `a.b`; `.json` has no stem and `Night.JSON`
      // differs in case, so both are passed over.
      if (dot == std::string::npos || dot == 0 || file.compare(dot + 1, std::string::npos, "json") != 0) continue;
      const std::string stem = file.substr(0, dot);
      if (::plivor::text::is_valid_utf8(stem)) names.push_back(stem);
    }
  }
  // `unique` drops only neighbouring duplicates, so the sort must come first; a `paper.json` then
  // merges with the bundled `paper`.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::optional<ThemeMeta> load_dropin_theme_meta(const std::filesystem::path& data_dir, std::string_view name) {
  auto doc = load_dropin_theme(data_dir, name);
  if (!doc || doc->meta.empty()) return std::nullopt;
  return std::move(doc->meta);
}

TokenMap resolve_theme_tokens(const std::filesystem::path& data_dir, std::string_view name) {
  const BundledTheme* base = find_bundled_theme(name);
  // A name that is not bundled starts from the default theme's tokens, so a drop-in may set just a
  // few and still give a full map.
  TokenMap tokens = base != nullptr ? base->document.tokens : default_bundled_theme();
  if (auto doc = load_dropin_theme(data_dir, name)) {
    for (auto& [key, value] : doc->tokens) tokens[key] = std::move(value);
  }
  // Must follow the patch, since the drop-in may have changed a font source: with `google:lora`
  // the sans stack becomes `'Lora', serif`, whatever the file gave for it.
  fonts::canonicalize_font_tokens(tokens);
  return tokens;
}

nlohmann::json resolve_theme_settings(const std::filesystem::path& data_dir, std::string_view name) {
  const BundledTheme* base = find_bundled_theme(name);
  // Unlike tokens, settings of a name that is not bundled start empty, so a new theme does not
  // bring the default theme's settings along.
  nlohmann::json settings = base != nullptr ? base->document.settings : nlohmann::json::object();
  if (auto doc = load_dropin_theme(data_dir, name)) {
    // The whole dotted path is one flat key; it is not split into nested objects.
    for (auto& [path, value] : doc->settings.items()) settings[path] = std::move(value);
  }
  return settings;
}

}  // namespace plivor::themes
