/*
 * Turns a raw query into a small HTML page with one sandboxed iframe, or into a 400 without a
 * body. embed_page compares the Host header first, then picks src and title from the query, has
 * parse_embed_query check them, and only then escapes and inserts them. Both answers pass through
 * embed_security_headers, so a refusal carries the same policy headers as the page.
 */
#include "core/embed/embed_page.hpp"

#include "core/text/form_urlencoded.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf16.hpp"

namespace plivor::embed {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kPolicy = "strict-origin-when-cross-origin";
constexpr std::string_view kAllow = "autoplay; encrypted-media; fullscreen; picture-in-picture";
constexpr std::string_view kSandbox = "allow-same-origin allow-scripts";

// Inserts src and title unchanged into double-quoted attributes, so the caller must run both
// through escape_html first.
std::string page(std::string_view src, std::string_view title) {
  std::string out = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"";
  out += kPolicy;
  out += "\"><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><style>"
         "html,body,iframe{box-sizing:border-box;width:100%;height:100%}"
         "html,body{margin:0;overflow:hidden;background:transparent}"
         "iframe{display:block;border:0}</style></head>\n<body><iframe src=\"";
  out += src;
  out += "\" title=\"";
  out += title;
  out += "\" allow=\"";
  out += kAllow;
  out += "\" allowfullscreen referrerpolicy=\"";
  out += kPolicy;
  out += "\" sandbox=\"";
  out += kSandbox;
  out += "\"></iframe></body></html>";
  return out;
}

Response bad_request() {
  // 11 is Beast's notation for HTTP/1.1; route_embed_request replaces it with the version of the
  // request.
  Response res{http::status::bad_request, 11};
  embed_security_headers(res);
  return res;
}

}  // namespace

std::optional<EmbedTarget> parse_embed_query(std::optional<std::string_view> src, std::optional<std::string_view> title) {
  if (!title) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(*title);
  if (trimmed.empty() || text::utf16_length(trimmed) > kMaxTitleUnits) return std::nullopt;
  if (!src) return std::nullopt;
  auto url = text::parse_url(*src);
  if (!url) return std::nullopt;
  // Measured on the serialised form, which percent-encoding can make longer than the input and
  // which is the text that goes into the page.
  if (text::utf16_length(url->serialize()) > kMaxSourceUnits) return std::nullopt;
  if (url->scheme != "https") return std::nullopt;
  if (!url->username.empty() || !url->password.empty()) return std::nullopt;
  return EmbedTarget{std::move(*url), std::string(trimmed)};
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass over the input, so the ampersand of an entity just written is not escaped a
  // second time. The bytes of multi-byte UTF-8 characters match no case and are copied unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

void embed_security_headers(Response& response) {
  response.set("content-security-policy",
               "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; frame-src https:; "
               "object-src 'none'; base-uri 'none'; form-action 'none'");
  response.set("referrer-policy", kPolicy);
  response.set("x-content-type-options", "nosniff");
  response.set("cache-control", "no-store");
}

Response embed_page(std::string expected_host, const http::fields& headers, std::optional<std::string_view> raw_query) {
  // Byte-for-byte equality: no case folding, no default port, no other name for the address.
  const auto host = headers.find(http::field::host);
  if (host == headers.end() || host->value() != expected_host) return bad_request();

  std::optional<std::string> src, title;
  if (raw_query) {
    for (auto& [name, value] : text::parse_form_urlencoded(*raw_query)) {
      // The first occurrence wins: src=a&src=b keeps a. Other names are ignored.
      if (name == "src" && !src) src = std::move(value);
      if (name == "title" && !title) title = std::move(value);
    }
  }
  auto target = parse_embed_query(src, title);
  if (!target) return bad_request();

  Response res{http::status::ok, 11};
  res.set("content-type", "text/html; charset=utf-8");
  embed_security_headers(res);
  res.body() = page(escape_html(target->url.serialize()), escape_html(target->title));
  return res;
}

}  // namespace plivor::embed
