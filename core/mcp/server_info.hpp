#pragma once
// What the server says of itself: protocol version, capabilities, implementation and the
// instructions for agents (a UTF-8 resource compiled in). Constant; any thread.

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::mcp {

inline constexpr std::string_view kServerProtocolVersion = "2025-11-25";
inline constexpr std::string_view kNewStyleVersion = "2026-07-28";
inline constexpr std::array<std::string_view, 5> kKnownVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                                   "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kServerName = "plivor";
inline constexpr std::string_view kServerVersion = "1.5.0";
inline constexpr std::string_view kMetaPrefix = "io.modelcontextprotocol/";

bool is_known_version(std::string_view version);

// The instructions text, byte for byte.
std::string_view instructions();

// The `initialize` result: protocolVersion, capabilities, serverInfo, instructions.
nlohmann::json get_info();

}  // namespace plivor::mcp
