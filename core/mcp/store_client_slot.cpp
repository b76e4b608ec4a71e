/*
 * Passes on the attached store client, or answers an empty slot with an internal error of fixed
 * text.
 */
#include "core/mcp/store_client_slot.hpp"

#include <string>

namespace plivor::mcp {

std::expected<store::StoreClientHandle, RpcError> require_store_client(const McpServer& server) {
  if (!server.store_client()) return std::unexpected(RpcError{kInternalError, std::string(kStoreClientUnavailable), {}});
  return server.store_client();
}

}  // namespace plivor::mcp
