#include "app/http_util/http_util.hpp"

#include <algorithm>
#include <utility>

namespace plivor::app::http_util {

std::expected<std::string, ErrorChain> read_body_limited(Response response, std::uint64_t limit,
                                                         std::string_view label) {
  const std::string too_large = std::string(label) + " exceeded the size limit";
  const std::optional<std::uint64_t> announced = response.content_length();
  if (announced && *announced > limit) return std::unexpected(ErrorChain(too_large));
  std::string body;
  body.reserve(static_cast<std::size_t>(std::min(announced.value_or(0), limit)));
  bool over = false;
  const auto read = response.read_body([&](std::string_view chunk) {
    if (chunk.size() > limit - body.size()) {
      over = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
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
  std::string_view type = value->substr(0, value->find(';'));
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!type.empty() && space(type.front())) type.remove_prefix(1);
  while (!type.empty() && space(type.back())) type.remove_suffix(1);
  return std::ranges::equal(type, expected, [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

namespace {

std::string_view reason_phrase(unsigned status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace

std::string status_text(unsigned status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

}  // namespace plivor::app::http_util
