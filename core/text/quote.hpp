// The quoted, escaped form in which every message shows a text that came from outside (a
// plugin, a hand-edited file, a token): the reader sees exactly what was there, and nothing
// invisible can hide or disguise it. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace plivor::text {

// The text in double quotes: `"` and `\` after a backslash; tab, carriage return, line feed and
// NUL as \t, \r, \n and \0; every other character that is not printable (is_printable) and every
// combining mark (is_grapheme_extend) as \u{hex} in lower case without leading zeros; the rest
// unchanged. A byte that is not valid UTF-8 becomes U+FFFD.
//   "--pv-x\u0941\u0378\u00ad" -> "\"--pv-x\\u{941}\\u{378}\\u{ad}\""
std::string quote_escaped(std::string_view s);
// The same escapes without the quotes, for a text a message already sets apart (`...`, a list).
std::string escaped(std::string_view s);

}  // namespace plivor::text
