#include "core/store/journal.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/config/config_store.hpp"
#include "core/logging/log.hpp"
#include "core/store/receipts.hpp"

namespace plivor::store {

bool store_journal_exists(const std::filesystem::path& data_dir) {
  struct stat st {};
  if (::lstat(config::store_journal_path(data_dir).c_str(), &st) == 0) return true;
  return errno != ENOENT;
}

std::filesystem::path store_backups_dir(const std::filesystem::path& data_dir, std::string_view plugin_id) {
  return data_dir / "store" / "backups" / std::string(plugin_id);
}

std::expected<void, std::string> ensure_no_pending_store_recovery(const std::filesystem::path& data_dir) {
  if (store_journal_exists(data_dir)) return std::unexpected(std::string(store_recovery_pending_text));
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
  if (std::filesystem::is_directory(std::filesystem::symlink_status(backup, ec))) {
    std::filesystem::remove_all(backup, ec);
    if (ec) logging::warn(receipts_log_target, "could not remove a store backup", {{"path", backup}, {"error", ec}});
  }
  const auto lock = lock_receipts_file();
  // A file that cannot be read is left as it is (its reader warned).
  auto receipts = read_store_receipts(data_dir);
  if (!receipts) {
    logging::warn(receipts_log_target,
                  "ignoring unreadable store receipts; installed community plugins count as the user's own until reinstalled",
                  {{"path", data_dir / "store" / "installed.json"}, {"error", receipts.error()}});
    return false;
  }
  if (receipts->plugins.erase(std::string(plugin_id)) == 0) return false;
  if (auto written = write_store_receipts(data_dir, *receipts); !written) {
    logging::warn(receipts_log_target,
                  "removed the plugin but could not drop its store receipt; delete the entry from store/installed.json by hand",
                  {{"plugin_id", plugin_id}, {"error", written.error()}});
  }
  return true;
}

}  // namespace plivor::store
