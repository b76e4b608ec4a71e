/*
 * Finishes or undoes a plugin install that was cut short. recover_store_transaction sweeps
 * temporaries, lets replay_journal act, and empties staging only once the replay has succeeded.
 * The replay compares the digest of the plugin folder with the one the journal expects, picks the
 * receipt that fits what is on disk, saves it and deletes the journal last. A crash at an earlier
 * point therefore leaves the journal pending, and the next run decides again from the folders.
 */
#include "core/store/recovery.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/config/config_store.hpp"
#include "core/files/read_file.hpp"
#include "core/files/stale_temporaries.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/journal.hpp"
#include "core/store/receipts.hpp"

namespace plivor::store {

namespace fs = std::filesystem;

namespace {

// stat follows links, so a link to a directory counts as a folder. False covers absence, a plain
// file and a failed lookup alike; is_absent tells absence from the rest.
bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a path that is no directory is simply not there: the entry itself is looked at.
bool is_absent(const fs::path& path) {
  struct stat st {};
  // A dangling link or a lookup refused for lack of permission is not absent: lstat finds the link
  // itself, and a refusal gives an errno other than ENOENT.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The steps up to the journal's deletion; nothing when no journal is pending.
std::expected<std::optional<std::string>, StoreError> replay_journal(const fs::path& data_dir) {
  if (!store_journal_exists(data_dir)) return std::nullopt;
  const fs::path journal_path = config::store_journal_path(data_dir);
  auto text = files::read_file(journal_path, max_journal_file_bytes);
  if (!text) return std::unexpected(StoreError::io("read the pending install journal", journal_path, text.error().message()));
  auto journal = decode_journal(*text);
  if (!journal)
    return std::unexpected(StoreError::io("decode the pending install journal; preserve it and its backup for recovery",
                                          journal_path, journal.error().to_string()));
  // The id names folders only once it has passed the id rule.
  if (!plugins::is_valid_plugin_id(journal->id)) {
    StoreError e = StoreError::of(StoreError::Kind::InvalidId);
    e.id = journal->id;
    return std::unexpected(std::move(e));
  }
  const std::string& id = journal->id;
  const fs::path plugin_dir = data_dir / "plugins" / id;
  const fs::path backup_dir = store_backups_dir(data_dir, id);

  // The replay goes on only with a folder or with nothing at the path. Anything else there, such
  // as a file, stops it before receipts or folders are touched.
  bool folder_present = is_folder(plugin_dir);
  if (!folder_present && !is_absent(plugin_dir))
    return std::unexpected(StoreError::io("recover the plugin; preserve the journal, resolve the non-directory obstruction and restart plivor",
                                          plugin_dir, "the plugin path is not a readable directory"));

  // The journal's own digest wins over the one in its receipt. With neither, the string stays
  // empty and the folder is never taken for the new version, so the replay goes the undo way.
  const std::string expected = journal->installed_digest ? *journal->installed_digest
                               : journal->receipt        ? journal->receipt->installed_digest
                                                         : std::string();
  bool new_in_place = false;
  if (folder_present) {
    auto digest = digest_plugin_folder(plugin_dir);
    if (!digest) return std::unexpected(StoreError::io("read the plugin during store recovery", plugin_dir, digest.error()));
    new_in_place = !expected.empty() && *digest == expected;
  }

  const fs::path receipts_path = config::store_receipts_path(data_dir);
  {
    // Held to the end of this block, so no other holder of the lock can change the receipts
    // between this read and the write below.
    const auto lock = lock_receipts_file();
    auto receipts = read_store_receipts(data_dir);
    if (!receipts) return std::unexpected(StoreError::io("read receipts during store recovery", receipts_path, receipts.error()));
    std::optional<PluginReceipt> entry;
    if (new_in_place) {
      logging::info(journal_log_target, "completing an interrupted store install", {{"plugin", id}});
      // The journal's receipt may itself be empty when only a digest was recorded; entry then
      // stays empty and the plugin's receipt is erased below.
      entry = journal->receipt;
    } else {
      // A folder that is present but does not match is left as it is; the backup is used only when
      // the folder is gone. If the process dies after the rename, the next run finds the folder
      // present and does not need the backup again.
      if (!folder_present && journal->had_previous) {
        if (!is_folder(backup_dir))
          return std::unexpected(StoreError::io(
              "restore the previous plugin; preserve the journal and recover its backup directory before restarting plivor",
              backup_dir, "the backup directory is missing or unreadable"));
        std::error_code ec;
        fs::create_directories(plugin_dir.parent_path(), ec);
        if (!ec) fs::rename(backup_dir, plugin_dir, ec);
        if (ec)
          return std::unexpected(StoreError::io(
              "restore the previous plugin from backup; resolve the filesystem error and restart plivor", backup_dir, ec.message()));
        logging::warn(journal_log_target, "restored the previous version after an interrupted store install", {{"plugin", id}});
        folder_present = true;
      }
      // No folder means no receipt: with no previous version to bring back, entry stays empty and
      // the id is erased. The same happens for a restored plugin that had no receipt before.
      if (folder_present) entry = journal->previous_receipt;
    }
    if (entry) {
      receipts->plugins.insert_or_assign(id, std::move(*entry));
    } else {
      receipts->plugins.erase(id);
    }
    if (auto written = write_store_receipts(data_dir, *receipts); !written)
      return std::unexpected(StoreError::io("save receipts during store recovery; resolve the write error and restart plivor",
                                            receipts_path, written.error()));
  }
  // Comes after the receipts are saved. The other order could lose the only record of the install
  // while the receipts are still out of date.
  if (auto cleared = clear_install_journal(data_dir); !cleared) return std::unexpected(std::move(cleared.error()));
  return id;
}

void clear_staging(const fs::path& data_dir) {
  const fs::path staging = data_dir / "store" / "staging";
  struct stat st {};
  if (::stat(staging.c_str(), &st) != 0) return;
  // A link is removed as a link: nothing outside the store folder is touched.
  std::error_code ec;
  fs::remove_all(staging, ec);
  // A failed removal is only logged, since the transaction is already settled by now.
  if (ec) logging::warn(journal_log_target, "could not clear the store staging area", {{"path", staging}, {"error", ec.message()}});
}

}  // namespace

void sweep_store_temporaries(const fs::path& data_dir) {
  static constexpr std::array<std::string_view, 5> targets{"catalog.json", "catalog.json.sig", "catalog.meta.json",
                                                           "installed.json", "transaction.json"};
  const auto sweep = files::sweep_stale_temporaries(data_dir / "store", targets);
  for (const auto& path : sweep.removed)
    logging::info(journal_log_target, "removed temporary file of an interrupted store write", {{"path", path}});
  for (const auto& [path, error] : sweep.failed)
    logging::warn(journal_log_target, "cannot remove temporary file of an interrupted store write",
                  {{"path", path}, {"error", error.message()}});
}

std::expected<std::optional<std::string>, StoreError> recover_store_transaction(const fs::path& data_dir) {
  sweep_store_temporaries(data_dir);
  auto replayed = replay_journal(data_dir);
  if (!replayed) return replayed;
  clear_staging(data_dir);
  return replayed;
}

}  // namespace plivor::store
