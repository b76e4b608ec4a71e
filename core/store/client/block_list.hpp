// The block list of a verified catalog applied to what the store installed: a blocked plugin is
// switched off through the configuration (never deleted) and switched back on when the store
// lifts the block, if the store had switched it off; a blocked active theme gives way to
// `default`; the blocks are recorded in `store/installed.json`. Only items with a receipt are
// touched. Blocking work; run by the refresh while it holds the receipts lock.
#pragma once

#include <string_view>

#include "core/store/catalog.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::store {

// Nothing is returned; every failure is logged and the next refresh tries again.
void enforce_block_list(StoreClient& client, const Listing& listing);

// Moves the configuration to the theme `default` with its allowed settings; logs the outcome.
void switch_blocked_theme_to_default(StoreClient& client, std::string_view theme);

// Whether catalog time `a` lies before `b`: as instants when both read as RFC 3339 date-times,
// else byte for byte.
bool generated_before(std::string_view a, std::string_view b);

}  // namespace plivor::store
