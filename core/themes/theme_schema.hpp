// The JSON Schema (2020-12) of theme documents, derived from the theme contract and the
// component-token census for outside tools. Keys are in byte order at every level (the sorted
// value model). Missing or malformed sections only make the document smaller; nothing fails.
// Pure apart from reading the compiled-in census; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace plivor::themes {

// Any non-empty value without `;`, `{`, `}` or a control character, in ECMA-262 syntax.
inline constexpr std::string_view theme_value_pattern = R"(^[^;{}\u0000-\u001F\u007F]+$)";

// The whole schema document; rebuilt at every call.
nlohmann::json theme_document_schema(const nlohmann::json& contract);

nlohmann::json token_property_schema(const nlohmann::json& record);
std::pair<std::string, nlohmann::json> setting_property_schema(const std::string& path, const nlohmann::json& record);
nlohmann::json meta_field_schema(std::string_view description);

// Copies `record[field]` to `schema[key]` when the record is an object with a non-null field.
void copy_annotation(const nlohmann::json& record, std::string_view field, nlohmann::json& schema, std::string_view key);

}  // namespace plivor::themes
