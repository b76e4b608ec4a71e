// Reading and writing application/x-www-form-urlencoded text (WHATWG URL Standard), as query strings and
// form bodies are written. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plivor::text {

// The name-value pairs in order: split at every "&" with empty pieces skipped, each piece split
// at its first "=" (none: empty value), "+" read as a space, percent-decoded, then decoded as
// UTF-8 with U+FFFD for what is not.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// The writer's side: a space becomes "+", and every byte but ASCII letters, digits, "*", "-",
// "." and "_" is percent-encoded; pairs are joined with "=" and "&".
std::string form_urlencode(std::string_view text);
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace plivor::text
