/*
 * Turns theme JSON text into ThemeDocument values and serves the compiled-in themes from one
 * shared table. Text goes through json::parse, then member by member into `settings`, `meta` or
 * `tokens`; drop-in tokens also pass validate_theme_token. Defects are logged, and the caller sees
 * at most an empty result. bundled_themes() runs the same reader over the built-in texts on first
 * use, and the lookups after it hand out pointers and references into that static table.
 */
#include "core/themes/theme_document.hpp"

#include <array>
#include <utility>

#include "core/json/reader.hpp"
#include "core/logging/log.hpp"
#include "core/themes/token_validation.hpp"

namespace plivor::themes {
namespace detail {
extern const std::string_view theme_default_text;
extern const std::string_view theme_paper_text;
extern const std::string_view theme_terminal_text;
extern const std::string_view theme_topbar_text;
}  // namespace detail

namespace {

constexpr std::string_view log_target = "plivor_core::themes";

// A meta field: a string is kept, null leaves it absent, anything else makes the block malformed.
bool read_meta_field(const nlohmann::json& value, std::optional<std::string>& out, std::string_view field,
                     std::string& error) {
  // `out` is untouched for null, so an explicit null and a missing field give the same ThemeMeta.
  if (value.is_null()) return true;
  if (value.is_string()) {
    out = value.get<std::string>();
    return true;
  }
  error = "invalid type: " + std::string(value.type_name()) + ", expected a string for `" + std::string(field) + "`";
  return false;
}

// Accepts an object, or an array read by position: `["Dusk", null, "2"]` sets name and version and
// leaves author and description absent. The first bad field, in the order of `fields`, fills
// `error` and discards what was read before it; unknown object keys are ignored.
std::optional<ThemeMeta> read_meta(const nlohmann::json& value, std::string& error) {
  ThemeMeta meta;
  // The order here is the format of the array form, so reordering the entries changes what
  // positional documents mean. The pointers lead into the local `meta` and are used before it is
  // returned.
  std::array<std::pair<std::string_view, std::optional<std::string>*>, 4> fields{{
      {"name", &meta.name}, {"author", &meta.author}, {"version", &meta.version}, {"description", &meta.description}}};
  if (value.is_object()) {
    for (auto& [key, target] : fields) {
      const auto it = value.find(key);
      if (it != value.end() && !read_meta_field(*it, *target, key, error)) return std::nullopt;
    }
    return meta;
  }
  if (value.is_array()) {
    if (value.size() > fields.size()) {
      error = "invalid length " + std::to_string(value.size()) + ", expected at most 4 elements";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!read_meta_field(value[i], *fields[i].second, fields[i].first, error)) return std::nullopt;
    }
    return meta;
  }
  error = "invalid type: " + std::string(value.type_name()) + ", expected struct ThemeMeta";
  return std::nullopt;
}

}  // namespace

std::optional<ThemeDocument> parse_theme_document_lenient(std::string_view text, std::string_view source,
                                                          ThemeOrigin origin) {
  auto parsed = json::parse(text);
  std::string failure;
  if (!parsed) failure = parsed.error().to_string();
  else if (!parsed->is_object()) failure = "invalid type: " + std::string(parsed->type_name()) + ", expected a JSON object";
  // An empty `failure` means success, so both failing branches must put text in it; the code below
  // dereferences `parsed`.
  if (!failure.empty()) {
    if (origin == ThemeOrigin::bundled) {
      logging::error(log_target, "bundled theme file is invalid; theme unavailable", {{"error", failure}, {"theme", source}});
    } else {
      logging::warn(log_target, "theme drop-in is not a JSON object; falling back to default",
                    {{"error", failure}, {"path", source}});
    }
    return std::nullopt;
  }

  ThemeDocument doc;
  for (const auto& [key, value] : parsed->items()) {  // ascending byte order of the keys
    if (key == "settings") {
      if (value.is_object()) {
        // Paths and values inside `settings` are not checked here. Without this assignment the
        // member keeps its default, an empty object.
        doc.settings = value;
      } else {
        logging::warn(log_target,
                      "theme \"settings\" must be a JSON object of dotted config paths; ignoring it",
                      {{"source", source}});
      }
    } else if (key == "meta") {
      std::string error;
      if (auto meta = read_meta(value, error)) {
        doc.meta = std::move(*meta);
      } else {
        logging::warn(log_target,
                      "ignoring malformed theme \"meta\" block; fix or remove its fields, or import the file to see "
                      "strict validation errors",
                      {{"source", source}, {"error", error}});
      }
    } else if (!value.is_string()) {
      // `settings` and `meta` were taken above, so any other key reaches this point as a token
      // name.
      logging::warn(log_target, "skipping theme token whose value is not a string", {{"key", key}, {"source", source}});
    } else {
      const std::string& token = value.get_ref<const std::string&>();
      // A built-in theme's tokens are checked by the tests; checking them here would parse
      // both token documents on every start.
      if (auto reason = origin == ThemeOrigin::drop_in ? validate_theme_token(key, token) : std::nullopt) {
        logging::warn(log_target, "skipping invalid theme token", {{"key", key}, {"source", source}, {"reason", *reason}});
      } else {
        doc.tokens.emplace(key, token);
      }
    }
  }
  return doc;
}

std::string_view bundled_theme_text(std::string_view name) noexcept {
  if (name == "default") return detail::theme_default_text;
  if (name == "paper") return detail::theme_paper_text;
  if (name == "terminal") return detail::theme_terminal_text;
  if (name == "topbar") return detail::theme_topbar_text;
  return {};
}

const std::vector<BundledTheme>& bundled_themes() {
  // Initialising a function-local static is thread-safe and happens once; the vector is const
  // afterwards, so element addresses stay fixed.
  static const std::vector<BundledTheme> table = [] {
    std::vector<BundledTheme> out;
    // A name added here needs its own branch in bundled_theme_text. The table keeps the order of
    // this list.
    for (std::string_view name : {"default", "paper", "terminal", "topbar"}) {
      if (auto doc = parse_theme_document_lenient(bundled_theme_text(name), name, ThemeOrigin::bundled)) {
        out.push_back(BundledTheme{std::string(name), std::move(*doc)});
      }
    }
    return out;
  }();
  return table;
}

// nullptr covers both an unknown name and a built-in theme whose text failed to read, so
// is_bundled_theme_name is false for either.
const BundledTheme* find_bundled_theme(std::string_view name) {
  for (const BundledTheme& theme : bundled_themes()) {
    if (theme.name == name) return &theme;
  }
  return nullptr;
}

bool is_bundled_theme_name(std::string_view name) { return find_bundled_theme(name) != nullptr; }

std::vector<std::string> bundled_theme_names() {
  std::vector<std::string> names;
  for (const BundledTheme& theme : bundled_themes()) names.push_back(theme.name);
  return names;
}

// Both return paths refer to static objects, so a caller may keep the reference without owning
// anything.
const TokenMap& default_bundled_theme() {
  if (const BundledTheme* theme = find_bundled_theme("default")) return theme->document.tokens;
  static const TokenMap empty;
  return empty;
}

}  // namespace plivor::themes
