/*
 * Changes one configuration value by dotted path through JSON: the current config becomes a value
 * document, the path is walked to the parent object, the last member is set, and the whole
 * document is read back and validated. The caller's config is left untouched; success gives a new
 * one, failure an error whose message() builds the text. Theme activation sets `theme` the same
 * way, then passes the theme's own settings through that function one at a time, limited to an
 * allowlist, and collects the refused ones instead of failing.
 */
#include "core/config/config_paths.hpp"

#include <algorithm>
#include <system_error>

#include "core/config/config_json.hpp"
#include "core/fonts/font_slots.hpp"
#include "core/json/reader.hpp"
#include "core/logging/log.hpp"
#include "core/text/quote.hpp"
#include "core/text/unicode.hpp"
#include "core/themes/dropin_themes.hpp"
#include "core/themes/theme_document.hpp"
#include "core/themes/token_validation.hpp"

namespace plivor::config {

namespace {

std::string in_quotes(std::string_view text) { return text::quote_escaped(text); }

ConfigPathError error(ConfigPathError::Kind kind, std::string_view path, std::string segment = {}, std::string detail = {}) {
  return ConfigPathError{kind, std::string(path), std::move(segment), std::move(detail)};
}

// Wording for the skip messages only; the check itself uses theme_settings_allowlist(), so a
// change to that list needs a matching change here.
constexpr std::string_view allowlist_description =
    "layout.* except layout.monitor, appearance.barChrome/tileChrome/shortcutAlign/pluginAlign/pluginAccent, "
    "effects.*, shortcuts.labels/iconSize/labelSize, zOrder, popups.position (tokens belong in the theme's "
    "top-level --pv-* map, never appearance.tokens)";

bool theme_file_installed(const std::filesystem::path& data_dir, const std::string& name) {
  // The name is checked before it becomes part of a path, so `../x` or `a/b` never reaches the
  // file system. Upper-case letters are refused too.
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  // With an error_code a file system failure counts as not installed instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(data_dir / "themes" / (name + ".json"), ec);
}

}  // namespace

std::string ConfigPathError::message() const {
  switch (kind) {
    case Kind::UnknownRoot: {
      std::string roots;
      for (auto root : config_path_roots) roots += (roots.empty() ? "" : ", ") + std::string(root);
      return "config path " + in_quotes(path) + " must start with one of: " + roots;
    }
    case Kind::EmptySegment: return "config path " + in_quotes(path) + " contains an empty segment";
    case Kind::NotAnObject: return in_quotes(segment) + " in " + in_quotes(path) + " is not an object";
    case Kind::NoValue: return "no value at " + in_quotes(segment) + " in config path " + in_quotes(path);
    case Kind::EncodedString:
      return "value for " + in_quotes(path) +
             " arrived as a JSON-encoded string; pass the JSON object/array itself, not its string form";
    // Rejected comes from reading the document back, Invalid from validate_config; the text is the
    // same, so only `kind` tells them apart.
    case Kind::Rejected:
    case Kind::Invalid: return "value for " + in_quotes(path) + " was rejected: " + detail;
    case Kind::InvalidToken:
      return "appearance.tokens entry " + ::plivor::text::quote_escaped(path) + " = " + ::plivor::text::quote_escaped(segment) +
             " is invalid: " + detail;
    case Kind::ThemeNotInstalled:
      return "theme " + in_quotes(path) +
             " is not installed; create it with theme_write/import or choose an installed theme";
    case Kind::Serialize: return "cannot serialize config: " + detail;
  }
  return detail;
}

// Entries are compared as whole paths, so a theme must set `effects.hoverPeek.enabled` itself; an
// object given for `effects.hoverPeek` is skipped.
const std::vector<std::string_view>& theme_settings_allowlist() {
  static const std::vector<std::string_view> paths{
      "zOrder",
      "layout.position", "layout.variant", "layout.dividerRatio", "layout.primaryZone", "layout.width",
      "layout.maxWidth", "layout.margin", "layout.behavior", "layout.yieldToFullscreen",
      "appearance.barChrome", "appearance.tileChrome", "appearance.shortcutAlign", "appearance.pluginAlign",
      "appearance.pluginAccent",
      "effects.hoverMagnify.enabled", "effects.hoverMagnify.scale", "effects.hoverMagnify.neighbors",
      "effects.hoverPeek.enabled", "effects.hoverPeek.delayMs",
      "popups.position",
      "shortcuts.labels", "shortcuts.iconSize", "shortcuts.labelSize"};
  return paths;
}

std::expected<PlivorConfig, ConfigPathError> set_config_path(const PlivorConfig& current, std::string_view path,
                                                             nlohmann::json value) {
  using Kind = ConfigPathError::Kind;
  // Without a dot, find gives npos and min turns it into the full length: `theme` is its own root,
  // while `layout.width` gives `layout`.
  const std::string_view root = path.substr(0, std::min(path.find('.'), path.size()));
  if (std::find(config_path_roots.begin(), config_path_roots.end(), root) == config_path_roots.end()) {
    return std::unexpected(error(Kind::UnknownRoot, path));
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto rest = ::plivor::text::trim_white_space_start(text);
    // Only text that also parses as JSON is refused, so an ordinary string that merely begins with
    // a bracket, such as `[draft`, goes on.
    if (!rest.empty() && (rest.front() == '{' || rest.front() == '[') && json::parse(text)) {
      return std::unexpected(error(Kind::EncodedString, path));
    }
  }
  nlohmann::json document = config_to_value(current);
  // Here missing parents are created during the walk: `audio.plugins.x.volume` can add both
  // `plugins` and `x`. Elsewhere a missing parent is NoValue.
  const bool open_zone = root == "plugins" || (path.size() >= 14 && path.starts_with("audio.plugins."));

  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    const auto dot = path.find('.', start);
    segments.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // `layout..width` and `layout.` both yield an empty segment. Checking before the walk keeps an
  // open zone from gaining a member with an empty key.
  if (std::any_of(segments.begin(), segments.end(), [](std::string_view s) { return s.empty(); })) {
    return std::unexpected(error(Kind::EmptySegment, path));
  }

  nlohmann::json* at = &document;
  // Stops one segment early, leaving `at` on the parent of the member to set. Arrays are not
  // objects, so list elements cannot be addressed by index.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const std::string key(segments[i]);
    if (!at->is_object()) return std::unexpected(error(Kind::NotAnObject, path, key));
    auto found = at->find(key);
    if (found == at->end()) {
      if (!open_zone) return std::unexpected(error(Kind::NoValue, path, key));
      found = at->emplace(key, nlohmann::json::object()).first;
    }
    at = &*found;
  }
  const std::string last(segments.back());
  // The last member need not exist, since operator[] adds it; whether its name and value are
  // acceptable is decided by config_from_value.
  if (!at->is_object()) return std::unexpected(error(Kind::NotAnObject, path, last));
  (*at)[last] = std::move(value);

  auto next = config_from_value(document);
  if (!next) return std::unexpected(error(Kind::Rejected, path, {}, next.error().to_string()));
  // Runs before validation and the token comparison, so both see the canonical tokens; a token
  // whose stored text changes here counts as changed below.
  fonts::canonicalize_font_tokens(next->appearance.tokens);
  if (auto rule = validate_config(*next)) return std::unexpected(error(Kind::Invalid, path, {}, std::string(*rule)));
  // Only the tokens this set adds or changes are checked, so one bad hand-edited token does not
  // block every other setting.
  for (const auto& [name, token_value] : next->appearance.tokens) {
    auto before = current.appearance.tokens.find(name);
    if (before != current.appearance.tokens.end() && before->second == token_value) continue;
    if (auto reason = themes::validate_theme_token(name, token_value)) {
      return std::unexpected(error(Kind::InvalidToken, name, token_value, std::move(*reason)));
    }
  }
  return std::move(*next);
}

ThemeSettingsResult apply_allowed_theme_settings(PlivorConfig config, const nlohmann::json& settings) {
  ThemeSettingsResult result{std::move(config), {}};
  // Settings that are not an object change nothing and report nothing.
  if (!settings.is_object()) return result;
  const auto& allowed = theme_settings_allowlist();
  for (const auto& [path, value] : settings.items()) {  // ascending byte order of the paths
    if (std::find(allowed.begin(), allowed.end(), path) == allowed.end()) {
      result.skipped.push_back("theme setting " + in_quotes(path) + " is not allowed (themes may set: " +
                               std::string(allowlist_description) + ")");
      continue;
    }
    // Each accepted setting becomes the base for the next, so `layout.margin` is already in place
    // when `layout.width` is validated. A refused one leaves result.config as it was.
    auto next = set_config_path(result.config, path, value);
    if (next) {
      result.config = std::move(*next);
    } else {
      result.skipped.push_back("theme setting " + in_quotes(path) + ": " + next.error().message());
    }
  }
  return result;
}

std::expected<ThemeSettingsResult, ConfigPathError> set_config_value(const std::filesystem::path& data_dir,
                                                                     const PlivorConfig& current, std::string_view path,
                                                                     nlohmann::json value) {
  PlivorConfig copy = current;
  const bool theme = path == "theme";
  // Setting `theme` drops the user's token overrides, even if the name stays the same. This
  // happens on the copy, so a failed activation loses nothing.
  if (theme) copy.appearance.tokens.clear();
  auto next = set_config_path(copy, path, std::move(value));
  if (!next) return std::unexpected(std::move(next.error()));
  if (!theme) return ThemeSettingsResult{std::move(*next), {}};

  // Copied because `next` is moved from below while the log still needs the name.
  const std::string name = next->theme;
  if (themes::find_bundled_theme(name) == nullptr && !theme_file_installed(data_dir, name)) {
    return std::unexpected(error(ConfigPathError::Kind::ThemeNotInstalled, name));
  }
  const nlohmann::json settings = themes::resolve_theme_settings(data_dir, name);
  next->appearance.tokens.clear();
  auto applied = apply_allowed_theme_settings(std::move(*next), settings);
  // Refused settings do not fail the activation; they are logged here and also returned to the
  // caller.
  for (const auto& skipped : applied.skipped) {
    logging::warn("plivor_core::themes::settings", "skipped invalid theme setting on activation",
                  {{"theme", name}, {"error", skipped}});
  }
  return applied;
}

}  // namespace plivor::config
