#pragma once
// plugin_write_file: one whole file written into a plugin's code folder, the manifest checked
// before anything is written, and every write into a folder with a manifest followed by the
// start it causes and its outcome.

#include <expected>

#include <boost/asio/awaitable.hpp>

#include "core/mcp/mcp_server.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/rpc_error.hpp"

namespace plivor::mcp {

boost::asio::awaitable<std::expected<PluginWriteResult, RpcError>> plugin_write_file(const McpServer& server,
                                                                                      PluginWriteFileParams params);

}  // namespace plivor::mcp
