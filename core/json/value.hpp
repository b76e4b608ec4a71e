// Helpers over free-form values.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::json {

// Equality that tells integers from floats (1 is not 1.0) and compares integers by value
// whatever their signedness. nlohmann's == treats 1 and 1.0 as equal.
bool strict_equal(const nlohmann::json& a, const nlohmann::json& b);
bool strict_equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

// Appends a member whose key the caller knows is not in `object` yet (a null becomes an empty
// object), without the search of ordered_json's operator[], which makes building a wide object
// quadratic.
void append_new_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value);

// The two value models without a round trip through text: a plain value's members come out in
// its key order, an ordered value's are sorted by key (a repeated key keeps its last value).
// Numbers keep their kind (1, 1u and 1.0 stay apart), and strings are copied as they are.
nlohmann::ordered_json to_ordered(const nlohmann::json& value);
nlohmann::json to_plain(const nlohmann::ordered_json& value);

// A string as error messages quote it: the quoted, escaped form of core/text/quote.hpp.
std::string debug_string(std::string_view s);

// How error messages name a value they did not expect: "null", "boolean `true`",
// "integer `-3`", "floating point `2.0`", "string \"abc\"", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);

}  // namespace plivor::json
