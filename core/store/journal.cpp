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
  }
  return false;
}

}  // namespace plivor::store
