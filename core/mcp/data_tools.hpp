#pragma once
// plugin_data: a plugin's data folder listed or one of its files read, and the check that keeps
// a caller's relative path inside a plugin folder.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/mcp/mcp_server.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/rpc_error.hpp"

namespace plivor::mcp {

inline constexpr std::size_t kDataListingCap = 500;

// The caller's path as plain relative components (either slash separates; "" and "." dropped),
// or the refusal of a NUL byte, a root, a drive prefix, a ".." or a path without a component.
// Text only.
std::expected<std::filesystem::path, RpcError> resolve_data_path(std::string_view path);

// The refusal of a path whose resolved form leaves the plugin folder through a link.
RpcError link_leads_out(std::string_view path);
// A plugin's code or data folder that is itself a link (it is refused like a link inside it),
// and the refusal.
bool is_link(const std::filesystem::path& path);
RpcError folder_is_link(const std::filesystem::path& folder);

std::expected<PluginDataResult, RpcError> plugin_data(const McpServer& server, const PluginDataParams& params);

}  // namespace plivor::mcp
