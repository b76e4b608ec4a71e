// Undoing a store plugin install whose new code was put in place but failed to start: a fresh
// install is removed for good with its receipt; an update is journalled again, its previous
// version swapped back from the backup (the failed code parked in `store/staging/<id>.failed`
// and then deleted), its previous receipt restored and the journal cleared, and only then is the
// restored plugin started. A failed step stops the rollback where it is; a journal written by
// it stays for the start-up recovery. Runs on the install's task while it holds the install slot.
#pragma once

#include <expected>
#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "core/store/install/install_host.hpp"
#include "core/store/journal.hpp"
#include "core/store/store_client.hpp"

namespace plivor::store {

inline constexpr std::string_view rollback_log_target = "plivor_core::store::install::rollback";

boost::asio::awaitable<std::expected<void, StoreError>> rollback_failed_install(StoreClient& client, InstallHost& host,
                                                                                 const Journal& journal,
                                                                                 std::filesystem::path backup);

}  // namespace plivor::store
