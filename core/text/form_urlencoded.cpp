#include "core/text/form_urlencoded.hpp"

#include <algorithm>

#include "core/text/percent.hpp"

namespace plivor::text {

namespace {

std::string decode_part(std::string_view part) {
  std::string plus_as_space(part);
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  return decode_utf8_lossy(percent_decode(plus_as_space));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!input.empty()) {
    const auto amp = input.find('&');
    const std::string_view piece = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(decode_part(piece), std::string());
    } else {
      out.emplace_back(decode_part(piece.substr(0, eq)), decode_part(piece.substr(eq + 1)));
    }
  }
  return out;
}

}  // namespace plivor::text
