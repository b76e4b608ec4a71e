/*
 * Turns theme text into a document in two stages: the JSON reader yields one object, then each
 * member is checked according to its key. A text that fails the first stage gives a single
 * message. In the second stage messages gather in one list, and the document is returned only if
 * that list stays empty.
 */
#include "core/theme_store/strict_theme_document.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/config/config_paths.hpp"
#include "core/json/node.hpp"
#include "core/json/reader.hpp"
#include "core/text/quote.hpp"
#include "core/text/utf8.hpp"
#include "core/themes/token_validation.hpp"

namespace plivor::themes {

namespace {

constexpr std::size_t max_meta_scalars = 200;

// Covers the C0 range, DEL and the C1 range, so U+0085 is refused while U+00A0 passes.
bool is_meta_control(std::uint32_t scalar) { return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F); }

// 1 to 200 Unicode scalar values, none of them a control character. The reader has already
// made sure the text is well-formed UTF-8.
bool is_plain_meta_text(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const auto seq = text::utf8_sequence_at(s, i);
    // The limit is tested before the current scalar is counted: the 200th arrives with count 199
    // and passes, the 201st finds 200 and fails.
    if (seq.length == 0 || is_meta_control(seq.scalar) || count == max_meta_scalars) return false;
    i += seq.length;
  }
  return count > 0;
}

}  // namespace

std::expected<nlohmann::json, json::Error> read_theme_json_object(std::string_view text) {
  auto document = json::parse_document(text);
  if (!document) return std::unexpected(std::move(document.error()));
  const json::Node root(*document, 0);
  // An array or a number is well-formed JSON and gets past the reader, so it has to be turned away
  // here.
  if (root.kind() != json::Node::Kind::object) return std::unexpected(root.invalid_type("a map"));
  return root.to_value();
}

std::expected<nlohmann::json, std::string> validate_theme_settings_block(const nlohmann::json& value) {
  if (value.is_object()) return value;
  if (value.is_string()) {
    // The string is refused either way; parsing it only picks the message. "{}" in quotes gets the
    // hint about encoding, "[1]" the general text.
    const auto inner = json::parse(value.get_ref<const std::string&>());
    if (inner && inner->is_object()) {
      return std::unexpected(std::string("`settings` arrived as a JSON-encoded string; pass a real JSON object"));
    }
  }
  return std::unexpected(std::string("`settings` must be a JSON object mapping dotted config paths to values"));
}

std::expected<ThemeMeta, std::vector<std::string>> validate_theme_meta_block(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(std::vector<std::string>{"\"meta\" must be a JSON object of string fields"});
  ThemeMeta meta;
  // Each slot points into the local `meta`, and the order of this table is the order of the
  // messages.
  const std::array<std::pair<const char*, std::optional<std::string>*>, 4> fields{
      {{"name", &meta.name}, {"author", &meta.author}, {"version", &meta.version}, {"description", &meta.description}}};
  std::vector<std::string> messages;
  for (const auto& [field, slot] : fields) {
    const auto it = value.find(field);
    // An absent field stays unset without complaint, but a null one is present and fails the text
    // check.
    if (it == value.end()) continue;
    if (is_plain_meta_text(*it)) {
      *slot = it->get<std::string>();
    } else {
      messages.push_back(std::string("meta.") + field + " must be a plain string of 1-200 characters");
    }
  }
  if (!messages.empty()) return std::unexpected(std::move(messages));
  return meta;
}

std::expected<ThemeDocument, std::vector<std::string>> parse_theme_document_strict(std::string_view text) {
  auto object = read_theme_json_object(text);
  if (!object) return std::unexpected(std::vector<std::string>{"not a JSON object: " + object.error().to_string()});
  return validate_theme_document_object(*object);
}

// Keys that match no branch, such as "$schema" or "-x", are dropped without a message.
std::expected<ThemeDocument, std::vector<std::string>> validate_theme_document_object(const nlohmann::json& object) {
  ThemeDocument doc;
  std::vector<std::string> messages;
  for (const auto& [key, value] : object.items()) {  // ascending byte order: tokens, meta, settings
    if (key == "meta") {
      if (auto meta = validate_theme_meta_block(value)) {
        doc.meta = std::move(*meta);
      } else {
        messages.insert(messages.end(), meta.error().begin(), meta.error().end());
      }
    } else if (key == "settings") {
      auto settings = validate_theme_settings_block(value);
      if (!settings) {
        messages.push_back(std::move(settings.error()));
        // There is no object to apply, so the allow-list check below is skipped.
        continue;
      }
      // The settings are applied to default values only to learn which entries are skipped; the
      // document keeps the map as it was given.
      auto applied = config::apply_allowed_theme_settings(config::PlivorConfig::defaults(), *settings);
      messages.insert(messages.end(), applied.skipped.begin(), applied.skipped.end());
      doc.settings = std::move(*settings);
    } else if (key.starts_with("--")) {
      // The type is tested first because get_ref throws when the value is not a string.
      if (!value.is_string()) {
        messages.push_back("token " + text::quote_escaped(key) + " must have a string value");
      } else if (auto reason = validate_theme_token(key, value.get_ref<const std::string&>())) {
        messages.push_back("invalid token " + text::quote_escaped(key) + ": " + *reason);
      } else {
        doc.tokens.emplace(key, value.get<std::string>());
      }
    }
  }
  if (!messages.empty()) return std::unexpected(std::move(messages));
  return doc;
}

}  // namespace plivor::themes
