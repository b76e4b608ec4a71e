// The install of a plugin ZIP the user picked and confirmed: the archive inspected again, both
// fingerprints the user saw (the archive's SHA-256 and the installed folder's digest) compared
// with what is there now, then the same journalled transaction as a store install, with no
// receipt: the folder swapped in without a start, the id's store receipt dropped (the copy is
// the user's own from then on), the journal cleared, the plugin started once and its status
// awaited; a start that fails within the wait is rolled back. One install at a time (the install
// slot, only ever tried). The progress goes to the callback only, never into the store view.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/store/install/install_host.hpp"
#include "core/store/install_outcome.hpp"
#include "core/store/install/install_plugin.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::store {

inline constexpr std::string_view no_start_reason_text = "No start reason reported";

struct LocalInstallRequest {
  std::filesystem::path zip;
  std::string archive_sha256;                  // as the inspection reported it
  std::optional<std::string> previous_digest;  // likewise; none: nothing was installed
};

// Over the client's supervisor unless `host` is given.
boost::asio::awaitable<std::expected<InstallOutcome, StoreError>> install_local_plugin(
    StoreClientHandle client, LocalInstallRequest request, InstallProgressCallback progress,
    std::shared_ptr<InstallHost> host = nullptr);

}  // namespace plivor::store
