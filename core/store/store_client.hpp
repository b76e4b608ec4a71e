#pragma once
// The Community Store client, held through shared handles: setup keeps one, the MCP server state
// another; the client goes with the last. The operations land with the store; the MCP store
// tools reach them through this interface.

#include <memory>

namespace plivor::store {

class StoreClient {
 public:
  virtual ~StoreClient() = default;
};

using StoreClientHandle = std::shared_ptr<StoreClient>;

}  // namespace plivor::store
