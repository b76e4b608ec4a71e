/*
 * Builds wording for typed-read messages: the list of accepted names and the short name of an
 * integer type.
 */
#include "core/json/typed_read.hpp"

namespace plivor::json::detail {

// No names gives `none` unchanged. Two are joined with "or"; three or more become "expected one of
// `a`, `b`, `c`".
std::string expected_names(const std::vector<std::string_view>& names, std::string_view none) {
  auto quoted = [](std::string_view n) {
    std::string out;
    out.reserve(n.size() + 2);
    out.push_back('`');
    out.append(n);
    out.push_back('`');
    return out;
  };
  switch (names.size()) {
    case 0: return std::string(none);
    case 1: return "expected " + quoted(names[0]);
    case 2: return "expected " + quoted(names[0]) + " or " + quoted(names[1]);
    default: {
      std::string out = "expected one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted(names[i]);
      }
      return out;
    }
  }
}

// The size is in bytes and the name in bits: signed with 2 gives "i16".
std::string integer_name(bool is_signed, std::size_t bytes) {
  std::string out(1, is_signed ? 'i' : 'u');
  out.append(std::to_string(bytes * 8));
  return out;
}

}  // namespace plivor::json::detail
