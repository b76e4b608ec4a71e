// Writers of JSON text. Floats are the shortest text that reads back to the same double, with
// ".0" on whole numbers and an exponent without "+" ("1e21", "1.5e-7"); strings are raw UTF-8
// with only quote, backslash and controls escaped (invalid UTF-8 becomes U+FFFD). Writing never
// throws.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::json {

// File form: 2-space indentation, keys in the value's own order, one final line feed.
std::string to_file_text(const nlohmann::ordered_json& value);
std::string to_file_text(const nlohmann::json& value);

// Compact form: no whitespace, keys in the value's own order.
std::string to_compact(const nlohmann::ordered_json& value);
std::string to_compact(const nlohmann::json& value);

// JSON value form: compact, keys sorted by their bytes (whatever order `value` has).
std::string to_value_text(const nlohmann::ordered_json& value);
std::string to_value_text(const nlohmann::json& value);

enum class Escape { controls, controls_and_delete };
// Appends `s` as a quoted JSON string, as the writers write strings; `controls_and_delete` also
// writes DEL as "\u007f", as the log's lines do.
void append_escaped(std::string& out, std::string_view s, Escape escape = Escape::controls);

// Shortest round-trip text of a finite double as the writers print it ("0.1", "2.0", "1e21").
// Non-finite values print "null", as JSON has no text for them.
std::string format_double(double value);
// The same digits without an exponent ("1000000000000000000000.0", "0.0000001"), as error
// messages show a float.
std::string format_double_plain(double value);

}  // namespace plivor::json
