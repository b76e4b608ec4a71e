/*
 * Reads the @font-face rules of a stylesheet into a list of faces, each checked for family, style,
 * weight, WOFF2 format and a URL on the expected host. parse_font_faces cuts out each rule's body,
 * read_rule looks up its descriptors and checks them in turn, and the URL is normalised before it
 * is compared with the host. It is all or nothing: the first rule that fails ends the parse with
 * its error. Descriptors are views into the stylesheet while parsing, but a finished face owns its
 * text.
 */
#include "app/fonts/css/font_face_parser.hpp"

#include <boost/url/parse.hpp>

#include "app/fonts/google_hosts.hpp"
#include "core/fonts/family_names.hpp"
#include "core/text/css.hpp"

namespace plivor::app::fonts::css {

namespace {

// ASCII letters only and independent of the locale; bytes of multi-byte characters pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Takes off one matching pair of quotes; unmatched ones stay. The length test keeps a lone quote
// from counting as both ends, where size - 2 would wrap around.
std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return v.substr(1, v.size() - 2);
  return v;
}

// An unsigned 16-bit decimal with an optional single leading '+'; the error is the reason.
std::expected<unsigned, std::string> parse_u16(std::string_view token) {
  if (token.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  std::string_view digits = token;
  if (digits.front() == '+') digits.remove_prefix(1);
  // A lone "+" lands here and is an invalid digit, while empty text has its own error above.
  if (digits.empty()) return std::unexpected(std::string("invalid digit found in string"));
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the value before a step is at most 65535 and the step gives at
    // most 655359, which cannot overflow.
    if (value > 65535) return std::unexpected(std::string("number too large to fit in target type"));
  }
  return value;
}

ErrorChain fail(std::string message) { return ErrorChain(std::move(message)); }

std::expected<ParsedFontFace, ErrorChain> read_rule(std::string_view block, std::string_view family) {
  const auto family_value = find_font_face_descriptor(block, "font-family");
  if (!family_value) return std::unexpected(fail("font face has no family"));
  // Quotes are removed first, then the match is exact, letter case included.
  if (unquote(*family_value) != family) return std::unexpected(fail("font stylesheet returned a different family"));

  const auto style = find_font_face_descriptor(block, "font-style");
  if (!style) return std::unexpected(fail("font face has no style"));
  if (*style != "normal" && *style != "italic") return std::unexpected(fail("font stylesheet returned an unsupported style"));

  const auto weight = find_font_face_descriptor(block, "font-weight");
  if (!weight) return std::unexpected(fail("font face has no weight"));
  if (auto ok = parse_font_face_weight(*weight); !ok) return std::unexpected(ok.error());

  const auto src = find_font_face_descriptor(block, "src");
  if (!src) return std::unexpected(fail("font face has no source"));
  // A lowered copy for the format search only; the URL is taken from the original, as its path is
  // case-sensitive.
  std::string lowered(*src);
  for (char& c : lowered) c = ascii_lower(c);
  if (lowered.find("format('woff2')") == std::string::npos && lowered.find("format(\"woff2\")") == std::string::npos) {
    return std::unexpected(fail("font stylesheet returned a non-WOFF2 face"));
  }

  const std::size_t open = src->find("url(");
  // A missing "url(" makes `close` npos as well, so the one test below covers both. The offset 4
  // skips "url(".
  const std::size_t close = open == std::string_view::npos ? open : src->find(')', open + 4);
  if (close == std::string_view::npos) return std::unexpected(fail("font face has no usable URL"));
  // White space goes before the quotes: from url( 'x' ) the cut is " 'x' ", trimmed to 'x' in
  // quotes, then to x.
  const std::string_view url_text = unquote(plivor::fonts::trim_white_space(src->substr(open + 4, close - open - 4)));
  auto url = parse_font_url(url_text);
  if (!url) return std::unexpected(ErrorChain("font face URL is invalid", url.error()));
  if (auto ok = check_google_font_url(*url, google_fonts_file_host); !ok) return std::unexpected(ok.error());
  // The path must end in lower-case ".woff2", with nothing after it: even an empty query or
  // fragment is refused.
  if (url->has_query() || url->has_fragment() || !url->encoded_path().ends_with(".woff2")) {
    return std::unexpected(fail("font face URL is not a canonical WOFF2 asset"));
  }

  ParsedFontFace face{std::move(*url), std::string(*style), std::string(*weight), std::nullopt};
  // Optional, unlike the descriptors above: without it the face is kept and the range stays unset.
  if (const auto range = find_font_face_descriptor(block, "unicode-range")) face.unicode_range = std::string(*range);
  return face;
}

}  // namespace

// Returns the trimmed value of the first descriptor with this name, compared without regard to
// letter case. The result points into `block` and must not outlive it; a descriptor with nothing
// after its colon gives an empty value, not none.
std::optional<std::string_view> find_font_face_descriptor(std::string_view block, std::string_view name) {
  std::size_t start = 0;
  while (start <= block.size()) {
    std::size_t end = block.find(';', start);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view part = block.substr(start, end - start);
    // Splits at the first colon only, so the colon after a URL's scheme stays in the value.
    if (const std::size_t colon = part.find(':'); colon != std::string_view::npos) {
      if (iequals(plivor::fonts::trim_white_space(part.substr(0, colon)), name)) {
        return plivor::fonts::trim_white_space(part.substr(colon + 1));
      }
    }
    // After the last part this is size + 1, which ends the loop.
    start = end + 1;
  }
  return std::nullopt;
}

// Accepts one weight or a pair, such as "400" or "100 900", each from 1 to 1000. Empty text gives
// no numbers and is out of range, as are "0" and a list of three; "bold" fails earlier, as an
// invalid number.
std::expected<void, ErrorChain> parse_font_face_weight(std::string_view value) {
  std::vector<unsigned> numbers;
  // No step in the loop header: each branch moves `i` itself, past one space or past a whole
  // token.
  for (std::size_t i = 0; i < value.size();) {
    if (text::is_css_white_space(value[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < value.size() && !text::is_css_white_space(value[end])) ++end;
    auto n = parse_u16(value.substr(i, end - i));
    if (!n) return std::unexpected(ErrorChain("font face weight is invalid", n.error()));
    numbers.push_back(*n);
    i = end;
  }
  bool in_range = numbers.size() == 1 || numbers.size() == 2;
  for (const unsigned n : numbers) in_range = in_range && n >= 1 && n <= 1000;
  if (!in_range) return std::unexpected(ErrorChain("font face weight is out of range"));
  return {};
}

// The host must be equal as a whole, so a longer name that contains it fails. The comparison is
// case-sensitive and relies on a URL normalised by parse_font_url.
std::expected<void, ErrorChain> check_google_font_url(const boost::urls::url_view& url, std::string_view host) {
  const bool https = url.scheme_id() == boost::urls::scheme::https;
  const bool on_host = url.has_authority() && url.host_type() == boost::urls::host_type::name && url.encoded_host() == host;
  const bool no_credentials = url.encoded_user().empty() && (!url.has_password() || url.encoded_password().empty());
  // No port, an empty one and an explicit 443 mean the same for https.
  const bool port_443 = !url.has_port() || url.port().empty() || url.port_number() == 443;
  if (https && on_host && no_credentials && port_443) return {};
  return std::unexpected(ErrorChain("font request left the allowlisted Google host"));
}

// Needs an absolute URL, as parse_uri refuses text without a scheme. The result owns its
// characters, so `text` may go away afterwards.
std::expected<boost::urls::url, std::string> parse_font_url(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::unexpected(parsed.error().message());
  boost::urls::url url(*parsed);
  // Lowers the scheme and host and resolves dot segments, so later comparisons see one spelling.
  url.normalize();
  if (url.has_port()) {
    const bool default_port = url.port().empty() ||
                              (url.scheme_id() == boost::urls::scheme::https && url.port_number() == 443) ||
                              (url.scheme_id() == boost::urls::scheme::http && url.port_number() == 80);
    // Drops a port that says nothing new, so https with ":443" and https without a port become the
    // same URL.
    if (default_port) url.remove_port();
  }
  return url;
}

std::expected<std::vector<ParsedFontFace>, ErrorChain> parse_font_faces(std::string_view stylesheet,
                                                                        std::string_view family) {
  static constexpr std::string_view marker = "@font-face";
  std::vector<ParsedFontFace> faces;
  for (std::size_t start = 0; start <= stylesheet.size();) {
    std::size_t end = stylesheet.find(marker, start);
    if (end == std::string_view::npos) end = stylesheet.size();
    const std::string_view piece = stylesheet.substr(start, end - start);
    // Moved on before the `continue` below, which would otherwise repeat this piece for ever. For
    // the last piece it lies past the end of the text and stops the loop.
    start = end + marker.size();
    const std::size_t open = piece.find('{');
    // Text without a brace is no rule, such as a comment ahead of the first marker.
    if (open == std::string_view::npos) continue;
    const std::size_t close = piece.find('}', open + 1);
    if (close == std::string_view::npos) return std::unexpected(fail("font stylesheet contains an unterminated rule"));
    auto face = read_rule(piece.substr(open + 1, close - open - 1), family);
    if (!face) return std::unexpected(face.error());
    faces.push_back(std::move(*face));
    // Tested after adding, so exactly max_font_faces are allowed and the next one fails the parse.
    if (faces.size() > max_font_faces) return std::unexpected(fail("font stylesheet returned too many faces"));
  }
  // A successful result therefore holds at least one face; an empty stylesheet is an error.
  if (faces.empty()) return std::unexpected(fail("font stylesheet contained no usable WOFF2 faces"));
  return faces;
}

}  // namespace plivor::app::fonts::css
