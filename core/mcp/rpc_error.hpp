#pragma once
// The JSON-RPC error answer of the MCP server: code, message and optional data.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace plivor::mcp {

inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;
inline constexpr std::int32_t kInternalError = -32603;
inline constexpr std::int32_t kUnsupportedProtocolVersion = -32022;
inline constexpr std::int32_t kHeaderMismatch = -32020;

struct RpcError {
  std::int32_t code = kInternalError;
  std::string message;
  std::optional<nlohmann::json> data;

  nlohmann::json to_json() const;
};

}  // namespace plivor::mcp
