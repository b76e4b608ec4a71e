/*
 * Answers from constants which protocol versions are recognised and what the server says of
 * itself. get_info states kServerProtocolVersion whatever a client asked for, while
 * is_known_version needs an exact match with an entry of kKnownVersions.
 */
#include "core/mcp/server_info.hpp"

#include <algorithm>

namespace plivor::mcp {

namespace detail {
extern const std::string_view instructions_text;
}

bool is_known_version(std::string_view version) {
  return std::find(kKnownVersions.begin(), kKnownVersions.end(), version) != kKnownVersions.end();
}

std::string_view instructions() { return detail::instructions_text; }

nlohmann::json get_info() {
  return {{"protocolVersion", kServerProtocolVersion},
          {"capabilities", {{"tools", nlohmann::json::object()}, {"prompts", nlohmann::json::object()}}},
          {"serverInfo", {{"name", kServerName}, {"version", kServerVersion}}},
          {"instructions", instructions()}};
}

}  // namespace plivor::mcp
