/*
 * Answers a view marked unavailable and never looks at the client.
 */
#include "core/store/store_overview.hpp"

namespace plivor::store {

StoreOverview build_store_overview(const StoreClient&) {
  StoreOverview view;
  view.catalog_state = CatalogState::unavailable;
  return view;
}

}  // namespace plivor::store
