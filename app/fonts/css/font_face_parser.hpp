// The strict reader of a Google Fonts stylesheet for one family: every @font-face rule must be
// a WOFF2 face of that family on the file host, or the whole stylesheet is refused. Text
// processing only; pure, any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "app/http_util/error_chain.hpp"

namespace plivor::app::fonts::css {

using http_util::ErrorChain;

inline constexpr std::size_t max_font_faces = 1024;

struct ParsedFontFace {
  boost::urls::url url;  // normalised: lower-case scheme and host, no default port
  std::string style;     // "normal" or "italic"
  std::string weight;    // as written, trimmed: "400" or "100 900"
  std::optional<std::string> unicode_range;
};

// The faces in rule order, 1 to 1024 of them, or the first error met.
std::expected<std::vector<ParsedFontFace>, ErrorChain> parse_font_faces(std::string_view stylesheet,
                                                                        std::string_view family);

// The trimmed value of the first declaration of that name (ASCII case ignored) in a block.
std::optional<std::string_view> find_font_face_descriptor(std::string_view block, std::string_view name);

// One weight or a pair, each 1 to 1000.
std::expected<void, ErrorChain> parse_font_face_weight(std::string_view value);

// https on exactly `host`, port 443, no credentials; else "font request left the allowlisted
// Google host".
std::expected<void, ErrorChain> check_google_font_url(const boost::urls::url_view& url, std::string_view host);

// An absolute URL in normalised form, or the parser's error text.
std::expected<boost::urls::url, std::string> parse_font_url(std::string_view text);

}  // namespace plivor::app::fonts::css
