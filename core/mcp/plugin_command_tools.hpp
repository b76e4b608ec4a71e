#pragma once
// plugin_commands and plugin_call: the commands a running plugin declared, and one call of them
// answered with the plugin's own result; and the router group that registers both. Only plugins
// whose session runs are seen; neither tool starts, stops or remembers anything.
//
// Threads: both bodies run on the call's task; the registry lock is held only for the lookup's
// copy, never across the wait of a call.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/mcp/mcp_server.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/catalogue/record_of.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/mcp/tool_router.hpp"
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

inline constexpr std::string_view kPluginCallTool = "plugin_call";

// Sessions of protocol 2025-11-25 and earlier are listed plugin_call without an outputSchema:
// their schema wants an object root with object-valued properties, and a client of theirs
// refuses the whole listing otherwise.
bool lists_output_schema(std::string_view tool_name, bool new_style);

std::expected<CommandsResult, RpcError> plugin_commands(const McpServer& server, const PluginIdParams& params);
boost::asio::awaitable<std::expected<nlohmann::json, RpcError>> plugin_call(const McpServer& server, CallParams params);

// The plugin's result as the call's answer: the compact text item always, structuredContent
// only for an object.
nlohmann::ordered_json command_call_result(nlohmann::json value);

}  // namespace plivor::mcp
