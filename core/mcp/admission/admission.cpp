/*
 * Decides from a request's target and header fields whether it may go on. An empty optional admits
 * it; otherwise the refusal holds an HTTP status, a response text and, for Host and Origin
 * failures, a text for the log. The functions keep no state and do not change the request. Host
 * and Origin values go through one host and port parser, so they are compared with the rules part
 * by part in lower case and not as raw text.
 */
#include "core/mcp/admission/admission.hpp"

#include <algorithm>
#include <cctype>

namespace plivor::mcp {

namespace http = boost::beast::http;

namespace {

// The unsigned char parameter matters: std::tolower is undefined for a negative char.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

struct HostPort {
  std::string host;  // lower case, without brackets
  std::optional<std::uint16_t> port;
};

// Five digits at most keep value at 99999 or below, so it cannot overflow before the range check:
// 65535 passes, 65536 fails. out is untouched on failure.
bool parse_port(std::string_view text, std::uint16_t& out) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  out = static_cast<std::uint16_t>(value);
  return true;
}

// A colon, slash or @ is not in the set, so user@host fails here.
bool valid_reg_name(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '!' || c == '$' ||
           c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=';
  });
}

// "[::1]:8080" gives "::1" and 8080; "LocalHost" gives "localhost" and no port. A colon with
// nothing after it is refused, and so is an IPv6 address without brackets, since it is cut at its
// first colon.
std::optional<HostPort> parse_host_port(std::string_view text) {
  HostPort out;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = text.substr(1, close - 1);
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](unsigned char c) {
          return std::isxdigit(c) || c == ':' || c == '.';
        })) {
      return std::nullopt;
    }
    out.host = lower(inner);
    rest = text.substr(close + 1);
  } else {
    auto colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    if (!valid_reg_name(host)) return std::nullopt;
    out.host = lower(host);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    std::uint16_t port = 0;
    if (!parse_port(rest.substr(1), port)) return std::nullopt;
    out.port = port;
  }
  return out;
}

struct Origin {
  std::string scheme;
  HostPort authority;
};

std::optional<Origin> parse_origin(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string_view scheme = text.substr(0, sep);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front())) ||
      !std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  std::string_view authority = text.substr(sep + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  if (authority.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
  auto hp = parse_host_port(authority);
  if (!hp) return std::nullopt;
  return Origin{lower(scheme), std::move(*hp)};
}

Refusal refuse(unsigned status, std::string text) { return Refusal{status, std::move(text), std::nullopt, {}, {}}; }

// The value is copied because the view may point into the request's fields, which the refusal can
// outlive.
Refusal refuse_logged(unsigned status, std::string text, std::string log, std::string field, std::string_view value) {
  return Refusal{status, std::move(text), std::move(log), std::move(field), std::string(value)};
}

// An absent field and an empty one both give an empty view; has_header tells them apart. The view
// is valid while the fields are unchanged.
std::string_view header(const http::fields& fields, std::string_view name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string_view() : std::string_view(it->value().data(), it->value().size());
}

bool has_header(const http::fields& fields, std::string_view name) { return fields.find(name) != fields.end(); }

// The authority of an absolute-form target, for a request without Host.
std::optional<std::string_view> target_authority(std::string_view target) {
  auto sep = target.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(sep + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

// True for anything but tab and 0x20 to 0x7e, so DEL and bytes from 0x80 up count as invalid.
bool has_invalid_header_bytes(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](unsigned char c) { return c != '\t' && (c < 0x20 || c > 0x7e); });
}

AdmissionRules default_rules(std::uint16_t port) {
  AdmissionRules rules;
  rules.origins = {"http://localhost:" + std::to_string(port), "http://127.0.0.1:" + std::to_string(port)};
  return rules;
}

bool is_transport_path(std::string_view target) {
  if (auto sep = target.find("://"); sep != std::string_view::npos && !target.starts_with('/')) {
    // absolute form: the path follows the authority
    target = target.substr(sep + 3);
    auto slash = target.find_first_of("/?#");
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
  }
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  // The slash in the prefix lets /mcp/a match but not /mcpx.
  return path == "/mcp" || path.starts_with("/mcp/");
}

// Admits a target that starts with a slash; an absolute-form target, "*" and an empty one get 400.
std::optional<Refusal> admit_target(std::string_view target) {
  if (target.starts_with('/')) return std::nullopt;
  return refuse(400, "Bad Request: Invalid request target");
}

// The first failed check decides the answer, in the order Host, Origin, method, media types: a PUT
// with a disallowed Host gets 403, not 405.
std::optional<Refusal> admit_header(const http::fields& fields, std::string_view method, std::string_view target,
                                    const AdmissionRules& rules) {
  // Host.
  std::optional<std::string_view> host_text;
  // Two Host fields leave open which one counts, so they are refused even when equal.
  if (fields.count("Host") > 1) {
    return refuse_logged(400, "Bad Request: Invalid Host header", "rejected request with malformed Host header", "host",
                         header(fields, "Host"));
  }
  if (has_header(fields, "Host")) {
    host_text = header(fields, "Host");
  } else {
    host_text = target_authority(target);
  }
  if (!host_text) {
    return refuse_logged(400, "Bad Request: missing Host header", "rejected request with missing Host header and no :authority", {}, {});
  }
  if (has_invalid_header_bytes(*host_text)) {
    return refuse_logged(400, "Bad Request: Invalid Host header encoding", "rejected request with non-UTF-8 Host header", {}, {});
  }
  auto host = parse_host_port(*host_text);
  if (!host) {
    return refuse_logged(400, "Bad Request: Invalid Host header", "rejected request with malformed Host header", "host", *host_text);
  }
  // Entries in rules.hosts are compared as they stand, so they must be lower case and without
  // brackets or port. The request's port plays no part.
  if (std::find(rules.hosts.begin(), rules.hosts.end(), host->host) == rules.hosts.end()) {
    return refuse_logged(403, "Forbidden: Host header is not allowed",
                         "rejected request with disallowed Host header (possible DNS rebinding attempt)", "host", *host_text);
  }

  // Origin.
  if (has_header(fields, "Origin")) {
    std::string_view value = header(fields, "Origin");
    if (has_invalid_header_bytes(value)) {
      return refuse_logged(400, "Bad Request: Invalid Origin header encoding", "rejected request with non-UTF-8 Origin header", {}, {});
    }
    bool allowed = false;
    // The request may spell it in any case, but the rule entry has to be exactly "null".
    if (lower(value) == "null") {
      allowed = std::find(rules.origins.begin(), rules.origins.end(), "null") != rules.origins.end();
    } else {
      auto origin = parse_origin(value);
      if (!origin) {
        return refuse_logged(400, "Bad Request: Invalid Origin header", "rejected request with malformed Origin header", "origin", value);
      }
      for (const auto& entry : rules.origins) {
        auto want = parse_origin(entry);
        if (want && want->scheme == origin->scheme && want->authority.host == origin->authority.host &&
            (!want->authority.port || want->authority.port == origin->authority.port)) {
          allowed = true;
        }
      }
    }
    if (!allowed) {
      return refuse_logged(403, "Forbidden: Origin header is not allowed",
                           "rejected request with disallowed Origin header (possible cross-origin attack)", "origin", value);
    }
  }

  // Method.
  if (method != "GET" && method != "POST" && method != "DELETE") return refuse(405, "Method Not Allowed");

  std::string_view accept = header(fields, "Accept");
  if (method == "POST") {
    if (accept.find("application/json") == std::string_view::npos ||
        accept.find("text/event-stream") == std::string_view::npos) {
      return refuse(406, "Not Acceptable: Client must accept both application/json and text/event-stream");
    }
    // A prefix test, so parameters such as "; charset=utf-8" may follow.
    if (!header(fields, "Content-Type").starts_with("application/json")) {
      return refuse(415, "Unsupported Media Type: Content-Type must be application/json");
    }
  } else if (method == "GET") {
    if (accept.find("text/event-stream") == std::string_view::npos) {
      return refuse(406, "Not Acceptable: Client must accept text/event-stream");
    }
  }
  return std::nullopt;
}

// Joins the Transfer-Encoding fields, in order, into one list of lower-case codings: "gzip;q=1,
// Chunked" becomes gzip, chunked, which ends in a 501 naming gzip. Without the header there is
// nothing to judge and the request is admitted.
std::optional<Refusal> admit_framing(const http::fields& fields, unsigned version) {
  std::vector<std::string> codings;
  // Kept apart from codings: a header with an empty value is present but lists nothing, and is
  // refused below instead of passing as absent.
  bool present = false;
  const auto [first, last] = fields.equal_range(http::field::transfer_encoding);
  for (auto field = first; field != last; ++field) {
    present = true;
    std::string_view rest = field->value();
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      item = item.substr(0, item.find(';'));  // a coding's parameters
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (!item.empty()) codings.push_back(lower(item));
    }
  }
  if (!present) return std::nullopt;
  auto bad = [](std::string text) { return Refusal{400, "Bad Request: " + std::move(text), std::nullopt, {}, {}}; };
  // With both headers, two readers could disagree on where the body ends.
  if (fields.count(http::field::content_length) > 0) return bad("Transfer-Encoding with Content-Length");
  if (version < 11) return bad("Transfer-Encoding in an HTTP/1.0 request");
  if (codings.empty() || codings.back() != "chunked") return bad("the final transfer coding is not chunked");
  // Once the final chunked is removed, another one is a repeat, and whatever else is left is a
  // coding not decoded here.
  codings.pop_back();
  if (std::find(codings.begin(), codings.end(), "chunked") != codings.end()) return bad("chunked more than once");
  // Only chunked is decoded here: a compressed body would reach the dispatch as its bytes.
  if (!codings.empty()) return Refusal{501, "Not Implemented: transfer coding " + codings.front(), std::nullopt, {}, {}};
  return std::nullopt;
}

}  // namespace plivor::mcp
