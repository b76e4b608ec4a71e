// What a store plugin install decides before it downloads anything: the listing it installs
// (exactly the version the caller saw), whether this machine may take it (not a built-in plugin,
// not blocked, the right system and plivor version, an archive address that is GitHub's archive
// of the listed commit), and what is installed there now (the user's own folder is never
// replaced, a locally edited store copy only when confirmed); then the staging area is cleared
// for the download. Only the staging preparation writes. Blocking file reads; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/catalog.hpp"
#include "core/store/receipts.hpp"
#include "core/store/client/store_client.hpp"
#include "core/store/store_error.hpp"

namespace plivor::store {

// The origin of GitHub's web host, which the store's HTTP layer allows too.
inline constexpr std::string_view github_web_origin = "https://github.com";

// The first plugin listing with this id; theme listings never match.
const PluginEntry* find_plugin_listing(const std::vector<Entry>& items, std::string_view id);

struct ListedPlugin {
  PluginEntry entry;
  std::optional<std::string> block_reason;
};

// Under the state lock: the held listing (NoCatalog without one), the plugin's entry (Unknown)
// and its block reason; then the listed version must be `expected_version` byte for byte
// (VersionChanged).
std::expected<ListedPlugin, StoreError> look_up_plugin_listing(StoreClient& client, const std::string& id,
                                                              const std::string& expected_version);

// "<origin>/<nameWithOwner>/archive/<commit>.zip".
std::string expected_archive_url(std::string_view name_with_owner, std::string_view commit);

// In order: BasePlugin, Blocked, Incompatible (system, then minimum version), Contract (the
// archive address and a 40-digit lower-case commit), then the receipt and folder rules
// (UserPlugin, LocallyModified unless `confirm_modified`). The previous receipt, if any. The id
// must have passed the plugin id rule.
std::expected<std::optional<PluginReceipt>, StoreError> check_install_preconditions(
    const StoreClient& client, const PluginEntry& listing, const std::optional<std::string>& block_reason,
    bool confirm_modified);

// `store/staging` in the data folder.
std::filesystem::path store_staging_dir(const std::filesystem::path& data_dir);

// Removes a leftover extraction folder and archive file and creates the staging folder
// ("cannot clear ..." / "cannot create ...").
std::expected<void, StoreError> prepare_install_staging(const std::filesystem::path& extract_dir,
                                                        const std::filesystem::path& archive_file);

}  // namespace plivor::store
