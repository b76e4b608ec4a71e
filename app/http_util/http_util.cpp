/*
 * Judges a download's response and takes its body within a bound. A caller checks the head with
 * content_type_is and words its messages with status_text, then gives the Response away to
 * read_body_limited, which consumes it because a body can be read once only. The functions keep no
 * state between calls, and failures of the transfer come back as values.
 */
#include "app/http_util/http_util.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include <boost/beast/http/status.hpp>

namespace plivor::app::http_util {

std::expected<std::string, ErrorChain> read_body_limited(Response response, std::uint64_t limit,
                                                         std::string_view label) {
  const std::string too_large = std::string(label) + " exceeded the size limit";
  const std::optional<std::uint64_t> announced = response.content_length();
  if (announced && *announced > limit) return std::unexpected(ErrorChain(too_large));
  std::string body;
  // The announced length is only a hint: it counts as 0 when absent and is capped by `limit`.
  body.reserve(static_cast<std::size_t>(std::min(announced.value_or(0), limit)));
  bool over = false;
  const auto read = response.read_body([&](std::string_view chunk) {
    // body.size() stays at or below `limit`, so this subtraction cannot wrap. With a limit of 10
    // and 8 bytes held, a chunk of 2 still fits and a chunk of 3 stops the transfer.
    if (chunk.size() > limit - body.size()) {
      over = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  // Must come before the check of `read`: a transfer stopped by the sink counts as success, so the
  // cut-off body would be returned as whole.
  if (over) return std::unexpected(ErrorChain(too_large));
  if (!read) return std::unexpected(ErrorChain("cannot read " + std::string(label), read.error()));
  if (body.empty()) return std::unexpected(ErrorChain(std::string(label) + " was empty or exceeded the size limit"));
  return body;
}

bool content_type_is(const Headers& headers, std::string_view expected) {
  const auto value = find_header(headers, "content-type");
  if (!value) return false;
  for (const char c : *value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  // Without a ';' find gives npos, and substr keeps the whole value.
  std::string_view type = value->substr(0, value->find(';'));
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!type.empty() && space(type.front())) type.remove_prefix(1);
  while (!type.empty() && space(type.back())) type.remove_suffix(1);
  return std::ranges::equal(type, expected, [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

std::string status_text(unsigned status) {
  namespace http = boost::beast::http;
  // Private codes of some servers that Beast names although no standard registers them.
  constexpr unsigned unregistered[] = {444, 499, 599};
  const http::status known = http::int_to_status(status);
  const bool standard =
      known != http::status::unknown && std::ranges::find(unregistered, status) == std::end(unregistered);
  const std::string_view phrase = standard ? std::string_view(http::obsolete_reason(known)) : "<unknown status code>";
  return std::to_string(status) + " " + std::string(phrase);
}

}  // namespace plivor::app::http_util
