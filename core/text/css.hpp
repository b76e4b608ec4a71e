// CSS text as its tokenizer sees it: white space, hex digits and escapes, for every reader of CSS
// that came from outside (theme tokens, plugin accents, font stylesheets). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace plivor::text {

// Space, tab, line feed, form feed and carriage return.
constexpr bool is_css_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

constexpr bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text with its CSS escapes resolved, as the browser reads them (`\75 rl(` and `u\rl(` are
// both `url(`): a backslash and one to six hex digits is that code point, one space, tab, line
// feed, form feed or CR LF after them belonging to the escape, and zero, a surrogate or a value
// above U+10FFFF becoming U+FFFD; a backslash before any other byte is that byte; a backslash at
// the end stays.
std::string css_unescape(std::string_view s);

}  // namespace plivor::text
