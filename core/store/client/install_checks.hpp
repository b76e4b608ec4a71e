// What every store install checks before it touches anything: a catalog refreshed just now (an
// install never goes by a stale one), and for a listed theme whether it may be installed here
// at all. Part of the store client's work; see store_client.hpp for its locks.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/store/catalog.hpp"
#include "core/store/client/store_client.hpp"
#include "core/store/store_error.hpp"

namespace plivor::store {

// One full catalog refresh (after any running one), then success when the catalog is fresh,
// else StoreUnreachable with the last refresh error or "no catalog".
boost::asio::awaitable<std::expected<void, StoreError>> refresh_before_install(StoreClientHandle client);

// In this order: a theme compiled into plivor (BundledTheme), a blocked one (Blocked), a name
// that cannot be a theme file's (InvalidId); then a first install passes, a file of that name
// without a store receipt is the user's own (LocalTheme), and an installed one passes only when
// the listing is an update (NoUpdate otherwise). Blocking file reads; any thread.
std::expected<void, StoreError> check_theme_installable(const StoreClient& client, const ThemeEntry& theme,
                                                        const std::optional<std::string>& block_reason);

}  // namespace plivor::store
