#pragma once
// The checks a request to the MCP transport passes before its body is read: Host and Origin
// against the allowed names, the method, and the Accept and Content-Type rules. Each refusal
// carries its status and its text. Pure functions of the header; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/fields.hpp>

namespace plivor::mcp {

inline constexpr std::size_t kBodyLimit = 4194304;

struct Refusal {
  unsigned status;
  std::string text;
  std::optional<std::string> log_message;  // a WARN line of the protocol target
  std::string log_field;                   // "host" or "origin"
  std::string log_value;
};

struct AdmissionRules {
  std::vector<std::string> hosts{"localhost", "127.0.0.1", "::1"};
  std::vector<std::string> origins;  // "http://localhost:<port>", "http://127.0.0.1:<port>"
};

AdmissionRules default_rules(std::uint16_t port);

// Where a request target goes: the transport for /mcp, /mcp/ and below (also in absolute
// form), else nowhere.
bool is_transport_path(std::string_view target);

// Only the origin form of a request target ("/mcp?..."): an absolute-form target names a host of
// its own beside the Host header, so it is refused, as is any other form.
std::optional<Refusal> admit_target(std::string_view target);

// Host (exactly one), Origin, method and the method's header rules, in that order; the first
// that fails.
std::optional<Refusal> admit_header(const boost::beast::http::fields& fields, std::string_view method,
                                    std::string_view target, const AdmissionRules& rules);

// The body's framing by its Transfer-Encoding: refused when it comes with a Content-Length, in an
// HTTP/1.0 request, or with a final coding other than chunked (400), and when it names a coding
// the endpoint does not decode (501). The connection ends after such an answer: where its body
// ends cannot be known.
std::optional<Refusal> admit_framing(const boost::beast::http::fields& fields, unsigned version);

// Bytes other than visible ASCII and tab.
bool has_invalid_header_bytes(std::string_view value);

}  // namespace plivor::mcp
