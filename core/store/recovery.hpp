// The recovery of an interrupted plugin transaction, once per start before any plugin runs and
// before the store client exists: a pending journal is replayed from the folders as they are,
// completing the transaction when the new version is in place and undoing it otherwise (the
// previous version is brought back from its backup when the folder is gone), then the journal
// is deleted and the staging folder emptied. Any failure leaves the journal and everything it
// refers to as they are, so the store stays blocked and the next start tries again. It also
// removes the temporary files that killed writes of the store's documents left behind.
// Blocking; runs on the thread that runs setup.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/store/store_error.hpp"

namespace plivor::store {

// The id whose journal was replayed, nothing when none was pending, or why the journal stays.
std::expected<std::optional<std::string>, StoreError> recover_store_transaction(const std::filesystem::path& data_dir);

// Removes, in `store/`, the temporary files of `installed.json`, `transaction.json` and the
// catalog cache files whose writer no longer runs or that are more than an hour old; logs each.
void sweep_store_temporaries(const std::filesystem::path& data_dir);

}  // namespace plivor::store
