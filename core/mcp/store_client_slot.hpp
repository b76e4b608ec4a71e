#pragma once
// The store tools' first step: the store client attached to the server state, or the internal
// error every store tool answers while none is attached.

#include <expected>
#include <string_view>

#include "core/mcp/mcp_server.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::mcp {

inline constexpr std::string_view kStoreClientUnavailable = "the Community Store client is not available";

std::expected<store::StoreClientHandle, RpcError> require_store_client(const McpServer& server);

}  // namespace plivor::mcp
