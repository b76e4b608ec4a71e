// The store view: every listed item joined with what is installed here (receipts, plugin
// folders, theme files, the plugin registry and the configuration), with its update, blocks,
// incompatibilities and installability. Built from scratch on every call; never fails.
#pragma once

#include "core/store/client/store_client.hpp"
#include "core/store/view.hpp"

namespace plivor::store {

// Blocking file work (receipts, folder listings, digests) happens before the state lock is
// taken, so a long digest never holds back a refresh. Any thread where blocking is allowed.
StoreOverview build_store_overview(StoreClient& client);

}  // namespace plivor::store
