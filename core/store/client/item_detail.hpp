// One listed item with its detail file `items/<kind>/<id>.json`: fetched from the store endpoint
// (1 MiB at most), proved against the SHA-256 the verified catalog lists for it, parsed, cached
// per catalog by that digest, and answered with the item's store entry and its README rendered.
#pragma once

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/store/client/store_client.hpp"
#include "core/store/view.hpp"

namespace plivor::store {

// Fails with NoCatalog, Unknown, Endpoint, Fetch, DigestMismatch or Catalog (Parse); logs
// nothing. The state lock is never held across the fetch or the rendering.
boost::asio::awaitable<std::expected<StoreDetail, StoreError>> load_item_detail(StoreClientHandle client, ItemKind kind,
                                                                                std::string id);

}  // namespace plivor::store
