// The one page of the media embed server: a wrapper that frames a remote https player with a
// fixed permission list, sandbox and referrer policy, so the windows never frame a player
// directly. A pure function of the expected host, the request's headers and its raw query;
// every bad input gets the same bare 400. Any thread; no state, no lock, no log.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/text/url/url.hpp"

namespace plivor::embed {

using Response = boost::beast::http::response<boost::beast::http::string_body>;

inline constexpr std::size_t kMaxTitleUnits = 512;   // UTF-16 code units, after trimming
inline constexpr std::size_t kMaxSourceUnits = 8192;  // UTF-16 code units of the normalised URL

struct EmbedTarget {
  text::Url url;
  std::string title;  // trimmed
};

// Both present; the title 1 to 512 units once trimmed of White_Space; the source an absolute
// https URL without user name or password, at most 8192 units once normalised.
std::optional<EmbedTarget> parse_embed_query(std::optional<std::string_view> src, std::optional<std::string_view> title);

// "&", the double quote, "'", "<" and ">" as entities.
std::string escape_html(std::string_view text);

// Sets the four security headers in their order, replacing earlier values of those names.
void embed_security_headers(Response& response);

// 200 with the page, or the bare 400. The caller sets the HTTP version and drops the body of a
// HEAD answer.
Response embed_page(std::string expected_host, const boost::beast::http::fields& headers,
                    std::optional<std::string_view> raw_query);

}  // namespace plivor::embed
