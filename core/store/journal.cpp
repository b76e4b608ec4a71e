/*
 * Carries a plugin replacement through its journal: begin_store_transaction refuses while a
 * journal exists and otherwise writes one, save_plugin_receipt stores the result, and
 * clear_install_journal deletes the journal. The presence of that one file is the whole sign of a
 * pending recovery, so the functions here test for it anew and keep no state in memory. Changes to
 * the receipts file are read, altered and written back under the receipts file lock. Doubt about
 * the journal counts as a pending recovery, so that receipts and backups are kept.
 */
#include "core/store/journal.hpp"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/config/config_store.hpp"
#include "core/files/read_file.hpp"
#include "core/json/typed_read.hpp"
#include "core/json/typed_write.hpp"
#include "core/logging/log.hpp"
#include "core/store/receipts.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::store {

namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace

// Drops at most one newline; text that ends without one is returned whole.
std::string encode_journal(const Journal& journal) {
  std::string text = json::file_text(journal);
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

std::expected<Journal, json::Error> decode_journal(std::string_view text) { return json::from_text<Journal>(text); }

bool store_journal_exists(const std::filesystem::path& data_dir) {
  struct stat st {};
  if (::lstat(config::store_journal_path(data_dir).c_str(), &st) == 0) return true;
  // Only ENOENT proves absence, which covers a missing `store` folder too. If `store` were a plain
  // file, lstat would fail with ENOTDIR and the journal would count as present.
  return errno != ENOENT;
}

bool store_journal_names(const std::filesystem::path& data_dir, std::string_view plugin_id) {
  if (!store_journal_exists(data_dir)) return false;
  auto text = files::read_file(config::store_journal_path(data_dir), max_journal_file_bytes);
  // The journal can vanish between the test above and this read; then it concerns no plugin. Any
  // other read failure, an oversized file included, leaves its id unknown and gives true.
  if (!text) return !text.error().missing();
  auto journal = decode_journal(*text);
  return !journal || journal->id == plugin_id;
}

// Expects an id that is one plain path component, because `/` with an absolute right side discards
// everything to its left.
std::filesystem::path store_backups_dir(const std::filesystem::path& data_dir, std::string_view plugin_id) {
  return data_dir / "store" / "backups" / std::string(plugin_id);
}

std::expected<void, std::string> ensure_no_pending_store_recovery(const std::filesystem::path& data_dir) {
  if (store_journal_exists(data_dir)) return std::unexpected(std::string(store_recovery_pending_text));
  return {};
}

// The test and the write are two steps with no lock around them, so callers must not let two
// transactions begin at once.
std::expected<void, StoreError> begin_store_transaction(const std::filesystem::path& data_dir, const Journal& journal) {
  const auto path = config::store_journal_path(data_dir);
  if (auto pending = ensure_no_pending_store_recovery(data_dir); !pending)
    return std::unexpected(StoreError::io("begin a store transaction", path, pending.error()));
  if (auto written = write_store_document(path, encode_journal(journal)); !written)
    return std::unexpected(StoreError::io("write", path, written.error()));
  return {};
}

std::expected<void, StoreError> save_plugin_receipt_file(const std::filesystem::path& data_dir, std::string_view plugin_id,
                                                         const std::optional<PluginReceipt>& receipt) {
  const auto path = config::store_receipts_path(data_dir);
  // Held until return, so that no other holder of this lock can write between the read and the
  // write back and have its change overwritten.
  const auto lock = lock_receipts_file();
  auto receipts = read_store_receipts(data_dir);
  if (!receipts) return std::unexpected(StoreError::io("read receipts before saving the store transaction", path, receipts.error()));
  if (receipt) {
    // Replaces the whole entry; nothing of an earlier receipt for this id is merged in.
    receipts->plugins.insert_or_assign(std::string(plugin_id), *receipt);
  } else {
    receipts->plugins.erase(std::string(plugin_id));
  }
  if (auto written = write_store_receipts(data_dir, *receipts); !written)
    return std::unexpected(StoreError::io("save the store receipt; resolve the write error and restart plivor", path, written.error()));
  return {};
}

boost::asio::awaitable<std::expected<void, StoreError>> save_plugin_receipt(StoreClient& client, std::string plugin_id,
                                                                            std::optional<PluginReceipt> receipt) {
  // The client's lock comes first and the file lock second, inside the file work. The guard lives
  // in the coroutine frame and so stays held across the wait below.
  auto guard = co_await client.receipts_lock.lock();
  // Capturing by reference works because `plugin_id` and `receipt` are the coroutine's own copies
  // and outlive the awaited job. `client` is a plain reference, which the caller must keep alive
  // until the coroutine ends.
  co_return co_await blocking_work(client, [&] { return save_plugin_receipt_file(client.data_dir, plugin_id, receipt); });
}

std::expected<void, StoreError> clear_install_journal(const std::filesystem::path& data_dir) {
  const auto path = config::store_journal_path(data_dir);
  // unlink acts on the entry itself, as the lstat above does: a link is removed and its target
  // stays.
  if (::unlink(path.c_str()) != 0) return std::unexpected(StoreError::io("clear the completed install journal", path, system_text(errno)));
  return {};
}

bool drop_receipt_after_remove(const std::filesystem::path& data_dir, std::string_view plugin_id) {
  if (store_journal_exists(data_dir)) {
    logging::warn(receipts_log_target, "store recovery is pending; retaining the receipt and backup until recovery succeeds",
                  {{"plugin_id", plugin_id}});
    return false;
  }
  const std::filesystem::path backup = store_backups_dir(data_dir, plugin_id);
  std::error_code ec;
  // symlink_status does not follow links, so a link at the backup path is no directory and is left
  // alone. A failed look also gives false and skips the removal. When the removal itself fails,
  // the receipt is still dropped.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(backup, ec))) {
    std::filesystem::remove_all(backup, ec);
    if (ec) logging::warn(receipts_log_target, "could not remove a store backup", {{"path", backup}, {"error", ec}});
  }
  // Taken only now, so that other users of the receipts do not wait for the recursive delete
  // above.
  const auto lock = lock_receipts_file();
  // A file that cannot be read is left as it is (its reader warned).
  auto receipts = read_store_receipts(data_dir);
  if (!receipts) {
    logging::warn(receipts_log_target,
                  "ignoring unreadable store receipts; installed community plugins count as the user's own until reinstalled",
                  {{"path", data_dir / "store" / "installed.json"}, {"error", receipts.error()}});
    return false;
  }
  // Without an entry the file is not rewritten, unlike in save_plugin_receipt_file.
  if (receipts->plugins.erase(std::string(plugin_id)) == 0) return false;
  if (auto written = write_store_receipts(data_dir, *receipts); !written) {
    logging::warn(receipts_log_target,
                  "removed the plugin but could not drop its store receipt; delete the entry from store/installed.json by hand",
                  {{"plugin_id", plugin_id}, {"error", written.error()}});
  }
  return true;
}

}  // namespace plivor::store

namespace plivor::json {

using store::Journal;

// Built once, on the first call, and shared from then on. Because unknown members are ignored, a
// journal with extra ones still decodes; one without `id` or `hadPrevious` does not, and
// store_journal_names then counts it as concerning every plugin.
const Record<Journal>& RecordOf<Journal>::record() {
  static const Record<Journal> r = Record<Journal>("Journal")
                                       .required("id", &Journal::id)
                                       .required("hadPrevious", &Journal::had_previous)
                                       .optional("receipt", &Journal::receipt, {.write_null = true})
                                       .optional("installedDigest", &Journal::installed_digest, {.write_null = true})
                                       .optional("previousReceipt", &Journal::previous_receipt, {.write_null = true})
                                       .ignore_unknown();
  return r;
}

}  // namespace plivor::json
