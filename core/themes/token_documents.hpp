// The two compiled-in documents that say which design tokens exist: the theme contract (base
// tokens, allowed theme settings, the authoring guide) and the component-token census (public
// and internal component tokens). Each is parsed once, on first use, and read-only after; any
// thread may read them. A document that does not parse is logged once and reads as JSON null.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plivor::themes {

const nlohmann::json& component_token_census();
const nlohmann::json& theme_contract();

// The base-token record of exactly this name, or nullptr.
const nlohmann::json* find_base_token(std::string_view name);
// The public component-token record of exactly this name, or nullptr.
const nlohmann::json* find_public_component_token(std::string_view name);
bool is_internal_token(std::string_view name);

// "baseTokens" lists the contract's base tokens; any other section name lists the census member
// of that name. Empty when the member is missing, not an object or empty.
std::vector<std::string> theme_contract_lookup(std::string_view section);

// Parses a compiled-in document; on failure logs `message` at error under the contract target
// with the reader's error and returns null. Exposed so the failure path can be exercised.
nlohmann::json parse_builtin_document(std::string_view text, std::string_view message);

std::string_view theme_contract_text() noexcept;
std::string_view component_token_census_text() noexcept;

}  // namespace plivor::themes
