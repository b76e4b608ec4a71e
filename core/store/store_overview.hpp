// The store view as the settings plugin list reads it. No verified catalog is held yet, so the
// view lists no entries.
#pragma once

#include "core/store/store_client.hpp"
#include "core/store/view.hpp"

namespace plivor::store {

// Never fails. Any thread.
StoreOverview build_store_overview(const StoreClient& client);

}  // namespace plivor::store
