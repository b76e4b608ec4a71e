// The strict reader of whole theme documents: the gate for every document that is imported,
// written, loaded whole or previewed from the store. Every problem is collected, tokens first,
// then `meta`, then `settings`. Pure; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::themes {

// The text as one JSON object (duplicate members keep their last value, as a theme is a free-form
// map), or the reader's error with its position; an array or other top-level value is an error.
std::expected<nlohmann::json, json::Error> read_theme_json_object(std::string_view text);

// The document, or every message in report order.
std::expected<ThemeDocument, std::vector<std::string>> parse_theme_document_strict(std::string_view text);
// The same checks on an object already read by read_theme_json_object.
std::expected<ThemeDocument, std::vector<std::string>> validate_theme_document_object(const nlohmann::json& object);

// The shape of a `settings` member: the dotted-path map, or the one message.
std::expected<nlohmann::json, std::string> validate_theme_settings_block(const nlohmann::json& value);

// The four fields of a `meta` member, or one message per bad field.
std::expected<ThemeMeta, std::vector<std::string>> validate_theme_meta_block(const nlohmann::json& value);

}  // namespace plivor::themes
