/*
 * Holds the default policy and joins a policy into header text, in the map's key order, adding the
 * script hashes on the way.
 */
#include "app/context/content_security_policy.hpp"

namespace plivor::app::context {

ContentSecurityPolicy default_content_security_policy() {
  return {
      {"base-uri", "'none'"},
      {"connect-src", "ipc: http://ipc.localhost"},
      {"default-src", "'self'"},
      {"font-src", "'self' asset: http://asset.localhost data:"},
      {"frame-src", "http://127.0.0.1:*"},
      {"img-src", "'self' asset: http://asset.localhost data: blob: http: https:"},
      {"media-src", "'self' asset: http://asset.localhost data: blob: http: https:"},
      {"object-src", "'none'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
  };
}

namespace {
bool has_source(const std::string& list, std::string_view source) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find(' ', pos);
    if (end == std::string::npos) end = list.size();
    // Whole tokens are compared, so a longer source that merely contains the wanted text does not
    // count as present.
    if (std::string_view(list).substr(pos, end - pos) == source) return true;
    pos = end + 1;
  }
  return false;
}
}  // namespace

std::string csp_header(const ContentSecurityPolicy& policy, std::span<const std::string> script_hashes) {
  std::string header;
  for (const auto& [name, sources] : policy) {
    std::string value = sources;
    if (name == "script-src" && !script_hashes.empty()) {
      // With one hash H, "blob:" becomes "'self' blob: H" and an empty list becomes "'self' H".
      // Without hashes this block is skipped, and a list lacking 'self' stays without it.
      if (!has_source(value, "'self'")) value = value.empty() ? "'self'" : "'self' " + value;
      for (const auto& h : script_hashes) value += " " + h;
    }
    if (!header.empty()) header += "; ";
    header += name;
    if (!value.empty()) header += " " + value;
  }
  return header;
}

}  // namespace plivor::app::context
