/*
 * Parses the two compiled-in JSON documents into function-local statics and answers name lookups
 * from them. The record lookups go through section_record, which steps from document to section to
 * record and yields nullptr at a missing step, so a document that failed to parse behaves like one
 * without tokens. Returned pointers lead into the statics and need no freeing.
 */
#include "core/themes/token_documents.hpp"

#include "core/json/reader.hpp"
#include "core/logging/log.hpp"

namespace plivor::themes {
namespace detail {
extern const std::string_view theme_contract_text;
extern const std::string_view component_token_census_text;
}  // namespace detail

namespace {

// A member that is present with the value null still gives a non-null pointer; nullptr means that
// there is no such member or no object to look in.
const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const nlohmann::json* section_record(const nlohmann::json& document, std::string_view section,
                                     std::string_view name) {
  const nlohmann::json* s = member(document, section);
  return s == nullptr ? nullptr : member(*s, name);
}

}  // namespace

nlohmann::json parse_builtin_document(std::string_view text, std::string_view message) {
  auto parsed = json::parse(text);
  if (!parsed) {
    logging::error("plivor_core::themes::contract", message, {{"error", parsed.error().to_string()}});
    // Converts to a JSON null value, in which `member` finds nothing.
    return nullptr;
  }
  return std::move(*parsed);
}

std::string_view theme_contract_text() noexcept { return detail::theme_contract_text; }
std::string_view component_token_census_text() noexcept { return detail::component_token_census_text; }

const nlohmann::json& component_token_census() {
  static const nlohmann::json census =
      parse_builtin_document(detail::component_token_census_text, "generated component token census is invalid");
  return census;
}

const nlohmann::json& theme_contract() {
  static const nlohmann::json contract =
      parse_builtin_document(detail::theme_contract_text, "bundled theme contract is invalid");
  return contract;
}

const nlohmann::json* find_base_token(std::string_view name) {
  return section_record(theme_contract(), "baseTokens", name);
}

const nlohmann::json* find_public_component_token(std::string_view name) {
  return section_record(component_token_census(), "publicComponentTokens", name);
}

bool is_internal_token(std::string_view name) {
  return section_record(component_token_census(), "internalTokens", name) != nullptr;
}

std::vector<std::string> theme_contract_lookup(std::string_view section) {
  const nlohmann::json& document = section == "baseTokens" ? theme_contract() : component_token_census();
  std::vector<std::string> names;
  const nlohmann::json* s = member(document, section);
  if (s == nullptr || !s->is_object()) return names;
  // Names come out in byte order, because nlohmann::json keeps objects in a sorted map; the
  // records themselves are not looked at.
  for (const auto& [name, record] : s->items()) names.push_back(name);
  return names;
}

}  // namespace plivor::themes
