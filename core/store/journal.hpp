// The store's install journal `store/transaction.json`: written before a plugin folder is
// replaced and deleted once the new receipt is saved, so that a transaction cut off in between
// can be finished or undone at the next start. While the file exists no store install or
// removal begins. Here: the journal record and its file form, the three steps of a transaction
// (begin, save the receipt, clear), whether a recovery is pending, where a plugin's backup
// lives, and the receipt drop after a plugin was removed. Blocking file work on any thread;
// save_plugin_receipt is a coroutine.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/json/record.hpp"
#include "core/store/receipts.hpp"
#include "core/store/store_error.hpp"

namespace plivor::store {

class StoreClient;

inline constexpr std::string_view journal_log_target = "plivor_core::store::journal";

inline constexpr std::string_view store_recovery_pending_text =
    "store recovery is pending; preserve store/transaction.json and backups, resolve the recovery error in the log "
    "and restart plivor before installing or removing plugins";

// Larger journals are refused rather than read.
inline constexpr std::size_t max_journal_file_bytes = 1024 * 1024;

// One running or interrupted plugin transaction.
struct Journal {
  std::string id;
  bool had_previous = false;
  // The receipt of the new folder; none for a plugin that is to carry no store receipt.
  std::optional<PluginReceipt> receipt;
  // The folder digest of the new folder; none when it is the receipt's.
  std::optional<std::string> installed_digest;
  std::optional<PluginReceipt> previous_receipt;
  bool operator==(const Journal&) const = default;
};

// All five members in order, absent ones as null, two-space indentation, nothing after the
// closing brace.
std::string encode_journal(const Journal& journal);
// Members in any order, unknown ones skipped, the optional ones read as null when missing; `id`
// and `hadPrevious` must be there and no member twice.
std::expected<Journal, json::Error> decode_journal(std::string_view text);

// Whether `store/transaction.json` exists. The entry itself is looked at, not a link's target;
// an entry whose presence cannot be told counts as present.
bool store_journal_exists(const std::filesystem::path& data_dir);

// Whether a pending journal concerns `plugin_id`: its `id` names it, or it exists but cannot be
// read (then it may concern any plugin). No journal: false.
bool store_journal_names(const std::filesystem::path& data_dir, std::string_view plugin_id);

// `store/backups/<id>` in the data folder.
std::filesystem::path store_backups_dir(const std::filesystem::path& data_dir, std::string_view plugin_id);

// Nothing without a journal; otherwise the error text above.
std::expected<void, std::string> ensure_no_pending_store_recovery(const std::filesystem::path& data_dir);

// Writes the journal atomically; refused while one is pending ("cannot begin a store
// transaction ...", the file left as it is).
std::expected<void, StoreError> begin_store_transaction(const std::filesystem::path& data_dir, const Journal& journal);

// Sets the plugin's entry of `store/installed.json` to `receipt`, or removes it without one, and
// writes the file back even when nothing changed. Waits for the client's receipts lock, then
// does the file work under the receipts file lock where the client's file work runs. A file that
// does not read strictly is left as it is.
boost::asio::awaitable<std::expected<void, StoreError>> save_plugin_receipt(StoreClient& client, std::string plugin_id,
                                                                            std::optional<PluginReceipt> receipt);
// The file work of save_plugin_receipt, for a caller that holds the receipts lock.
std::expected<void, StoreError> save_plugin_receipt_file(const std::filesystem::path& data_dir, std::string_view plugin_id,
                                                         const std::optional<PluginReceipt>& receipt);

// Deletes the journal; a journal already gone is a failure too.
std::expected<void, StoreError> clear_install_journal(const std::filesystem::path& data_dir);

// After a plugin was removed for good: whether a store receipt was dropped. While a recovery is
// pending the receipt and backup are kept (and a warning says so); otherwise the backup goes,
// then the receipt, under the receipts file lock. True also when the write back failed (logged).
bool drop_receipt_after_remove(const std::filesystem::path& data_dir, std::string_view plugin_id);

}  // namespace plivor::store

namespace plivor::json {

template <>
struct RecordOf<store::Journal> {
  static const Record<store::Journal>& record();
};

}  // namespace plivor::json
