// Request heads as a client sends them, parsed as the endpoint parses them and put through the
// admission checks. A head that passes must name an allowed host, an allowed origin (or none) and
// one of the three methods; a refusal must carry a known status and its text.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "core/mcp/admission/admission.hpp"

namespace {

namespace http = boost::beast::http;
constexpr std::uint16_t kPort = 7627;

void check(bool condition) {
  if (!condition) std::abort();
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool digits_equal_port(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
  return text == std::to_string(kPort);
}

// Independent of the parser under test: what an allowed Host or Origin can look like.
bool host_allowed(std::string_view value) {
  const std::string v = lower(value);
  for (std::string_view name : {"localhost", "127.0.0.1", "[::1]"}) {
    if (v == name) return true;
    if (v.starts_with(name) && v[name.size()] == ':' && v.size() > name.size() + 1) return true;
  }
  return false;
}

bool origin_allowed(std::string_view value) {
  std::string v = lower(value);
  if (v.ends_with('/')) v.pop_back();
  for (std::string_view prefix : {"http://localhost:", "http://127.0.0.1:"}) {
    if (v.starts_with(prefix)) return digits_equal_port(std::string_view(v).substr(prefix.size()));
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const plivor::mcp::AdmissionRules rules = plivor::mcp::default_rules(kPort);
  http::request_parser<http::empty_body> parser;
  parser.header_limit(16 * 1024);
  parser.eager(false);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_header_done()) return 0;

  const auto& head = parser.get();
  const std::string method(head.method_string());
  const std::string target(head.target());
  const bool transport = plivor::mcp::is_transport_path(target);
  check(!transport || target.starts_with("/mcp") || target.find("://") != std::string::npos);
  auto target_refusal = plivor::mcp::admit_target(target);
  check(target_refusal.has_value() != target.starts_with('/'));
  auto refusal = plivor::mcp::admit_header(head.base(), method, target, rules);
  if (!refusal) {
    check(method == "GET" || method == "POST" || method == "DELETE");
    check(head.count(http::field::host) <= 1);
    auto host = head.find(http::field::host);
    if (host != head.end()) {
      check(host_allowed(host->value()));
    } else {
      // Only an absolute-form target stands in for a missing Host.
      const auto scheme = target.find("://");
      check(scheme != std::string::npos);
      const std::string_view rest = std::string_view(target).substr(scheme + 3);
      check(host_allowed(rest.substr(0, rest.find_first_of("/?#"))));
    }
    auto origin = head.find(http::field::origin);
    if (origin != head.end()) check(origin_allowed(origin->value()));
    if (method != "DELETE") check(head.find(http::field::accept) != head.end());
    return 0;
  }
  static constexpr unsigned kStatuses[] = {400, 403, 405, 406, 415};
  check(std::find(std::begin(kStatuses), std::end(kStatuses), refusal->status) != std::end(kStatuses));
  check(!refusal->text.empty());
  check(!refusal->log_message || refusal->status == 400 || refusal->status == 403);
  return 0;
}
