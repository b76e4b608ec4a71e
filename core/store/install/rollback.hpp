// Undoing a store plugin install whose new code was put in place but failed to start: a fresh
// install is removed for good with its receipt; an update is journalled again, its previous
// version swapped back from the backup (the failed code parked in `store/staging/<id>.failed`
// and then deleted), its previous receipt restored and the journal cleared, and only then is the
// restored plugin started. A failed step stops the rollback where it is; a journal written by
// it stays for the start-up recovery. Runs on the install's task while it holds the install slot.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "core/plugins/supervisor/status.hpp"
#include "core/store/install/install_host.hpp"
#include "core/store/journal.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::store {

inline constexpr std::string_view rollback_log_target = "plivor_core::store::install::rollback";

boost::asio::awaitable<std::expected<void, StoreError>> rollback_failed_install(StoreClient& client, InstallHost& host,
                                                                                 const Journal& journal,
                                                                                 std::filesystem::path backup);

// How an install names what happens after its journal is gone, in its own log.
struct StartTexts {
  std::string_view log_target;
  std::string_view start_refused;    // debug, with `plugin` and `error`
  std::string_view rollback_failed;  // error, with `plugin` and `error`
  std::string_view no_reason;        // the start failure's reason when the plugin gave none
};

// The journalled swap of `staged` in place of the plugin and its one start: the journal written,
// the status watched, the folder swapped without a start, the journal's receipt saved (none
// drops it), the journal cleared and `starting` told; then the one start and the wait for its
// status. A wait that runs out answers `starting`, not settled, whatever status the replaced
// instance had; only a settled `failed` is rolled back, a store change (install) sent and
// StartFailed answered.
boost::asio::awaitable<std::expected<plugins::StatusOutcome, StoreError>> swap_and_start(
    StoreClient& client, InstallHost& host, const Journal& journal, std::filesystem::path staged,
    std::filesystem::path backup, std::function<void()> starting, StartTexts texts);

}  // namespace plivor::store
