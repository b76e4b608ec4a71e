// What the rest of the program needs of the store's install journal `store/transaction.json`
// and its backups: whether a recovery is pending, where a plugin's backup lives, and the receipt
// drop after a plugin was removed. Any thread; nothing here takes a lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace plivor::store {

inline constexpr std::string_view store_recovery_pending_text =
    "store recovery is pending; preserve store/transaction.json and backups, resolve the recovery error in the log "
    "and restart plivor before installing or removing plugins";

// Whether `store/transaction.json` exists. The entry itself is looked at, not a link's target;
// an entry whose presence cannot be told counts as present.
bool store_journal_exists(const std::filesystem::path& data_dir);

// `store/backups/<id>` in the data folder.
std::filesystem::path store_backups_dir(const std::filesystem::path& data_dir, std::string_view plugin_id);

// Nothing without a journal; otherwise the error text above.
std::expected<void, std::string> ensure_no_pending_store_recovery(const std::filesystem::path& data_dir);

// After a plugin was removed for good: whether a store receipt was dropped. While a recovery is
// pending the receipt and backup are kept (and a warning says so); otherwise the backup goes,
// then the receipt, under the receipts file lock. True also when the write back failed (logged).
bool drop_receipt_after_remove(const std::filesystem::path& data_dir, std::string_view plugin_id);

}  // namespace plivor::store
