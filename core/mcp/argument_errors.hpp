#pragma once
// How a tool call's arguments that do not decode are told to an agent: the member that failed
// and the JSON type it needs, in JSON's own words ("an object", "an integer from 0 to 255"),
// never the program's internal type names.
//
// Pure; any thread.

#include "core/json/error.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace plivor::mcp {

inline constexpr std::string_view kDecodeErrorPrefix = "failed to deserialize parameters: ";

// "failed to deserialize parameters: field `id`: invalid type: integer `1`, expected a string",
// the member found in `arguments` (the value that was decoded) by the value the error names.
std::string decode_failure_text(const json::Error& error, const nlohmann::json& arguments);

}  // namespace plivor::mcp
