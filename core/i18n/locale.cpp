/*
 * Builds the table of UI texts for a language by layering: English first, then built-in German
 * where asked for, then a JSON file from the data folder. load_locale drives this, and both the
 * built-in texts and the file go through parse_flat_string_map. A layer that cannot be used is
 * logged and left out, so the caller still gets the layers below it.
 */
#include "core/i18n/locale.hpp"

#include <fmt/format.h>

#include "core/files/read_file.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/log.hpp"
#include "core/text/utf8.hpp"

namespace plivor::i18n {

namespace detail {
extern const std::string_view locale_en_text;
extern const std::string_view locale_de_text;
}  // namespace detail

namespace {

// Far above any real catalog (the built-in one is about 40 KiB).
constexpr std::size_t drop_in_cap = 4u * 1024 * 1024;

using Kind = json::Document::Kind;

// Words the value that was found for the "invalid type" message; scalars show their content,
// containers only their kind.
std::string unexpected_value(const json::Document& doc, std::uint32_t index) {
  const auto& e = doc.at(index);
  switch (e.kind) {
    case Kind::null: return "null";
    case Kind::boolean: return fmt::format("boolean `{}`", e.boolean);
    case Kind::integer: return fmt::format("integer `{}`", e.integer);
    case Kind::unsigned_integer: return fmt::format("integer `{}`", e.unsigned_integer);
    case Kind::floating: return fmt::format("floating point `{}`", json::format_double(e.floating));
    case Kind::string:
    case Kind::key: return fmt::format("string \"{}\"", doc.string_of(index));
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "value";
}

json::Error invalid_type(const json::Document& doc, std::uint32_t index, std::string_view expected) {
  const auto& e = doc.at(index);
  // A container is reported where it opens, a scalar where it ends.
  const bool container = e.kind == Kind::array || e.kind == Kind::object;
  // For a container the position is just past its opening bracket, so the message points at the
  // start of a long object and not at its far end.
  return json::Error(fmt::format("invalid type: {}, expected {}", unexpected_value(doc, index), expected),
                     doc.position_after(container ? e.begin + 1 : e.end));
}

// On a parse error the result is an empty catalog, not a failure. For German this means
// load_locale adds nothing and the English texts stay.
LocaleCatalog bundled(std::string_view text, std::string_view failure) {
  auto parsed = parse_flat_string_map(text);
  if (parsed) return std::move(*parsed);
  logging::error(log_target, failure, {{"error", parsed.error().to_string()}});
  return {};
}

}  // namespace

const LocaleCatalog& bundled_locale_en() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const LocaleCatalog catalog =
      bundled(detail::locale_en_text, "bundled locales/en.json is invalid; UI strings will be missing");
  return catalog;
}

const LocaleCatalog& bundled_locale_de() {
  static const LocaleCatalog catalog =
      bundled(detail::locale_de_text, "bundled locales/de.json is invalid; German UI strings will fall back to English");
  return catalog;
}

// load_locale makes a file name from the code. Refusing dots and slashes keeps a code such as
// "../de" from naming a file outside the locales folder.
bool valid_language_code(std::string_view code) {
  if (code.empty()) return false;
  for (const char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<LocaleCatalog, json::Error> parse_flat_string_map(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  // Entry 0 is the root value.
  if (doc->at(0).kind != Kind::object) return std::unexpected(invalid_type(*doc, 0, "a map"));
  LocaleCatalog catalog;
  // The entries of the object lie between the root and its next index. In {"a":"b"} the key is
  // entry 1 and its value entry 2.
  const std::uint32_t end = doc->at(0).next;
  for (std::uint32_t i = 1; i < end;) {
    const std::uint32_t value = i + 1;  // a key entry, then its value
    if (doc->at(value).kind != Kind::string) return std::unexpected(invalid_type(*doc, value, "a string"));
    catalog.insert_or_assign(doc->string_of(i), doc->string_of(value));
    i = doc->at(value).next;
  }
  return catalog;
}

LocaleCatalog load_locale(const std::filesystem::path& data_dir, std::string_view code) {
  // A copy, so the layers below never change the shared built-in catalog.
  LocaleCatalog catalog = bundled_locale_en();
  // English returns before the data folder is looked at, so an en.json there has no effect.
  if (code == "en") return catalog;
  if (!valid_language_code(code)) {
    logging::warn(log_target, "invalid language code; falling back to English", {{"language", code}});
    return catalog;
  }
  const bool builtin = code == "de";
  if (builtin)
    for (const auto& [key, text] : bundled_locale_de()) catalog.insert_or_assign(key, text);

  const auto path = data_dir / "locales" / (std::string(code) + ".json");
  auto bytes = files::read_file(path, drop_in_cap);
  // A missing file is normal for German, which is built in, and is worth a warning only for other
  // codes.
  if (!bytes && bytes.error().missing()) {
    if (!builtin)
      logging::warn(log_target,
                    "configured locale file is missing; add a flat JSON locale file at this path or set \"language\" "
                    "to \"en\" or \"de\"; using English fallback",
                    {{"language", code}, {"path", path}});
    return catalog;
  }
  // The read error is tested first because there are no bytes to check after a failed read.
  if (!bytes || !text::is_valid_utf8(*bytes)) {
    const std::string error = bytes ? "stream did not contain valid UTF-8" : bytes.error().message();
    logging::warn(log_target, "locale drop-in not readable; using bundled locale fallback",
                  {{"error", error}, {"path", path}});
    // For "de" the catalog already holds the German texts here, so the fallback is German and not
    // English.
    return catalog;
  }
  // The whole file is parsed before anything is merged, so a file with one bad value changes no
  // text at all.
  auto drop_in = parse_flat_string_map(*bytes);
  if (!drop_in) {
    logging::warn(log_target, "locale drop-in is not a flat JSON string map; using bundled locale fallback",
                  {{"error", drop_in.error().to_string()}, {"path", path}});
    return catalog;
  }
  // Replaces known keys and adds new ones. Map keys are const, so only the text can be moved.
  for (auto& [key, text] : *drop_in) catalog.insert_or_assign(key, std::move(text));
  return catalog;
}

std::string catalog_json(const LocaleCatalog& catalog) {
  // Starting from an explicit object makes an empty catalog come out as {} and not null.
  // ordered_json keeps insertion order, here the sorted order of the map.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, text] : catalog) out[key] = text;
  return json::to_compact(out);
}

}  // namespace plivor::i18n
