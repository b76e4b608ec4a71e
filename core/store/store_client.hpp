#pragma once
// The store client's shared handle. Only the handle exists so far: the MCP server state holds
// one once setup attaches it.

#include <memory>

namespace plivor::store {

class StoreClient {};

using StoreClientHandle = std::shared_ptr<StoreClient>;

}  // namespace plivor::store
