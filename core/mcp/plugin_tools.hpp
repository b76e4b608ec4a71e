#pragma once
// The plugin tools that read: the plugin id rule every plugin tool applies, the plugin listing
// and the reading of a plugin's code folder, and the router group that registers them.
//
// Threads: every body runs on the call's task and makes its file-system calls as blocking calls
// on the worker thread; none keeps state between calls.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_server.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/mcp/tool_router.hpp"

namespace plivor::mcp {

// Files above this are listed without being read.
inline constexpr std::uint64_t kPluginFileReadLimit = 65536;

// Non-empty, only a-z, 0-9 and "-"; the error quotes the id as sent.
std::expected<void, RpcError> validate_plugin_id(std::string_view id);

// The code folder of a registered plugin, or else `plugins/<id>` when it is a folder; the
// refusal names the id and the folder looked for.
std::expected<std::filesystem::path, RpcError> installed_plugin_folder(const McpServer& server, const std::string& id);

// A path as text, with U+FFFD for what is not valid UTF-8.
std::string path_text(const std::filesystem::path& path);

// The content rule shared by the file records: the file's text when it is valid UTF-8, else
// `binary`. A failure to read is the caller's to word.
void fill_file_content(PluginFileOut& out, std::string bytes);

// Every plugin the system knows, sorted by id; never fails.
std::vector<PluginInfoOut> collect_plugin_infos(const McpServer& server);

PluginListResult plugin_list(const McpServer& server);
std::expected<PluginReadResult, RpcError> plugin_read(const McpServer& server, const PluginIdParams& params);

class ToolBodies;
// Binds plugin_list, plugin_read, plugin_write_file, plugin_reload and plugin_data.
void bind_plugin_tools(ToolBodies& bodies);

}  // namespace plivor::mcp
