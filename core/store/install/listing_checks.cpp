/*
 * Decides whether a listed plugin may be installed here and clears the staging area for its
 * download. The lookup copies the entry and its block reason out under the state lock, and
 * check_install_preconditions then judges that copy without the lock. The checks go from facts
 * already in memory to disk reads, and the first refusal ends them, each as a StoreError of its
 * own kind. What comes back is the previous receipt, whose absence means a fresh install.
 */
#include "core/store/install/listing_checks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/plugins/supervisor/remove.hpp"
#include "core/semver/semver.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/journal.hpp"
#include "core/store/git_tree.hpp"

namespace plivor::store {

namespace fs = std::filesystem;

namespace {

StoreError incompatible(const StoreClient& client, const std::string& id, std::string requirement) {
  StoreError e = StoreError::of(StoreError::Kind::Incompatible, id);
  e.requirement = std::move(requirement);
  e.app_version = client.app_version.to_string();
  e.host_os = client.host_os.value_or("an unsupported system");
  return e;
}

// The result is a view into `text`, so it is valid only as long as that text is. Blank or empty
// input gives an empty view; " 1.2.0\n" has its first kept character at 1 and its last at 5, so 5
// - 1 + 1 = 5 characters remain.
std::string_view trim_space(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// lstat does not follow a link, so a dangling symlink still counts as an entry. Any lstat error,
// not only a missing path, answers false.
bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

const PluginEntry* find_plugin_listing(const std::vector<Entry>& items, std::string_view id) {
  for (const auto& item : items)
    if (const auto* plugin = item.plugin(); plugin && plugin->meta.id == id) return plugin;
  return nullptr;
}

std::expected<ListedPlugin, StoreError> look_up_plugin_listing(StoreClient& client, const std::string& id,
                                                              const std::string& expected_version) {
  ListedPlugin out;
  {
    std::lock_guard lock(client.state_mutex);
    if (!client.state.listing) return std::unexpected(StoreError::of(StoreError::Kind::NoCatalog));
    const PluginEntry* entry = find_plugin_listing(client.state.listing->items, id);
    if (!entry) return std::unexpected(StoreError::of(StoreError::Kind::Unknown, id));
    // Copied because `entry` points into the listing that the lock guards; the pointer must not be
    // used once the lock is released.
    out.entry = *entry;
    // The blocklist is asked about the listed version, not the one the caller expects. A hit is
    // only recorded here; check_install_preconditions turns it into a refusal.
    if (auto reason = find_block_reason(client.state.listing->blocklist, ItemKind::plugin, id, entry->meta.version))
      out.block_reason = std::string(*reason);
  }
  if (out.entry.meta.version != expected_version) {
    StoreError e = StoreError::of(StoreError::Kind::VersionChanged, id);
    e.expected = expected_version;
    e.actual = out.entry.meta.version;
    return std::unexpected(std::move(e));
  }
  return out;
}

std::string expected_archive_url(std::string_view name_with_owner, std::string_view commit) {
  return std::string(github_web_origin) + "/" + std::string(name_with_owner) + "/archive/" + std::string(commit) + ".zip";
}

std::expected<std::optional<PluginReceipt>, StoreError> check_install_preconditions(
    const StoreClient& client, const PluginEntry& listing, const std::optional<std::string>& block_reason,
    bool confirm_modified) {
  const std::string& id = listing.meta.id;
  if (client.builtin_plugins.contains(id)) return std::unexpected(StoreError::of(StoreError::Kind::BasePlugin, id));
  if (block_reason) {
    StoreError e = StoreError::of(StoreError::Kind::Blocked, id);
    e.version = listing.meta.version;
    e.reason = *block_reason;
    return std::unexpected(std::move(e));
  }

  const auto& os = listing.meta.requires_.os;
  // Stays false when the host system is unknown or the listing names no system, so both cases are
  // refused as Incompatible.
  bool os_matches = false;
  if (client.host_os)
    for (const auto& name : os) os_matches = os_matches || name == *client.host_os;
  if (!os_matches) {
    std::string requirement = "one of: ";
    for (std::size_t i = 0; i < os.size(); ++i) requirement += (i ? ", " : "") + os[i];
    return std::unexpected(incompatible(client, id, std::move(requirement)));
  }
  if (const auto& minimum = listing.meta.requires_.plivor) {
    // A minimum that does not parse refuses the install instead of being ignored. An equal version
    // passes: app 1.4.0 meets a minimum of "1.4.0", while 1.3.9 does not.
    auto parsed = semver::SemVer::parse(trim_space(*minimum));
    if (!parsed || client.app_version < *parsed)
      return std::unexpected(incompatible(client, id, "plivor " + *minimum + " or newer"));
  }

  const std::string expected_url = expected_archive_url(listing.meta.repo.name_with_owner, listing.source.commit);
  // The address test alone is not enough, since the expected address is built from the listed
  // commit: a commit of "main" with an address ending in /archive/main.zip would match. Demanding
  // a full commit id rules out such movable names.
  if (listing.source.archive_url != expected_url || !is_full_commit_id(listing.source.commit)) {
    StoreError e = StoreError::of(StoreError::Kind::Contract, id);
    e.detail = "archiveUrl " + listing.source.archive_url + " is not " + expected_url;
    return std::unexpected(std::move(e));
  }

  Receipts receipts = load_store_receipts(client.data_dir);
  std::optional<PluginReceipt> previous;
  if (auto found = receipts.plugins.find(id); found != receipts.plugins.end()) previous = found->second;
  const fs::path installed = client.data_dir / "plugins" / id;
  if (!previous) {
    // Without a receipt the store did not put this entry there, so even a file or a dangling link
    // of that name stops the install.
    if (entry_exists(installed)) {
      StoreError e = StoreError::of(StoreError::Kind::UserPlugin, id);
      e.path = installed;
      return std::unexpected(std::move(e));
    }
    return previous;
  }
  // A result from the digest call means the folder no longer matches the receipt. With
  // `confirm_modified` set the files are not read at all.
  if (!confirm_modified && digest_installed_plugin(client.data_dir, id, previous->installed_digest)) {
    StoreError e = StoreError::of(StoreError::Kind::LocallyModified, id);
    e.backup = store_backups_dir(client.data_dir, id);
    return std::unexpected(std::move(e));
  }
  return previous;
}

fs::path store_staging_dir(const fs::path& data_dir) { return data_dir / "store" / "staging"; }

std::expected<void, StoreError> prepare_install_staging(const fs::path& extract_dir, const fs::path& archive_file) {
  if (entry_exists(extract_dir)) {
    if (auto failed = plugins::remove_tree(extract_dir)) return std::unexpected(io_error_with_path("clear", extract_dir, failed));
  }
  if (entry_exists(archive_file)) {
    // unlink removes files and links but not folders, so a folder at the archive's path ends in
    // the "clear" error.
    if (::unlink(archive_file.c_str()) != 0)
      return std::unexpected(io_error_with_path("clear", archive_file, {errno, std::generic_category()}));
  }
  std::error_code ec;
  // Creates the parent alone and leaves `extract_dir` itself absent. The archive's folder must be
  // that same parent or exist already. A staging folder that is already there is no error.
  fs::create_directories(extract_dir.parent_path(), ec);
  if (ec) return std::unexpected(io_error_with_path("create", extract_dir.parent_path(), ec));
  return {};
}

}  // namespace plivor::store
