// The install or update of one listed store plugin, to exactly the listed version, as one
// journalled transaction: the catalog refreshed, the listing checked, GitHub's archive of the
// listed commit downloaded and proved against the listed tree id, the manifest checked against
// the listing, the journal written, the folder swapped in (the previous version kept as the
// backup), the receipt saved, the journal cleared, the plugin started and its status awaited; a
// start that fails within the wait is rolled back. One install at a time (the install slot,
// only ever tried); the in-flight progress is set at every report and emptied at the end, also
// when the operation is dropped. Runs on the caller's task; file work on the client's pool.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/store/install/install_host.hpp"
#include "core/store/install_outcome.hpp"
#include "core/store/client/store_client.hpp"
#include "core/store/view.hpp"

namespace plivor::store {

inline constexpr std::string_view install_log_target = "plivor_core::store::install";
inline constexpr std::string_view no_reason_reported_text = "no reason reported";

using InstallProgressCallback = std::function<void(const InstallProgress&)>;

struct PluginInstallRequest {
  std::string id;
  std::string expected_version;
  bool confirm_modified = false;
};

// Over the client's supervisor.
boost::asio::awaitable<std::expected<InstallOutcome, StoreError>> install_plugin(StoreClientHandle client,
                                                                                 PluginInstallRequest request,
                                                                                 InstallProgressCallback progress);
boost::asio::awaitable<std::expected<InstallOutcome, StoreError>> install_plugin(StoreClientHandle client,
                                                                                 std::shared_ptr<InstallHost> host,
                                                                                 PluginInstallRequest request,
                                                                                 InstallProgressCallback progress);

// Makes {plugin, id, phase, received, total} the client's in-flight progress, then hands it to
// `progress` outside the lock.
void report_install_progress(StoreClient& client, const InstallProgressCallback& progress, const std::string& id,
                             InstallPhase phase, std::uint64_t received = 0, std::optional<std::uint64_t> total = {});
void clear_pending_install(StoreClient& client);

}  // namespace plivor::store
