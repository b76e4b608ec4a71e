#include "core/store/receipts.hpp"

#include <string>

#include "core/config/config_store.hpp"
#include "core/files/atomic_write.hpp"
#include "core/files/read_file.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/log.hpp"

namespace plivor::store {

namespace {

void warn_not_dropped(std::string_view name, const std::string& error) {
  logging::warn(receipts_log_target, "could not drop a theme's store receipt", {{"theme", name}, {"error", error}});
}

}  // namespace

std::unique_lock<std::mutex> lock_receipts_file() {
  static std::mutex mutex;
  return std::unique_lock(mutex);
}

void drop_theme_receipt(const std::filesystem::path& data_dir, std::string_view name) {
  const auto path = config::store_receipts_path(data_dir);
  const auto lock = lock_receipts_file();
  auto text = files::read_file(path, max_receipts_file_bytes);
  if (!text) {
    if (text.error() != std::errc::no_such_file_or_directory) warn_not_dropped(name, path.string() + ": " + text.error().message());
    return;
  }
  // The member order of the user's file is kept; rewriting a file that did not parse would
  // lose every receipt in it.
  auto receipts = json::parse_ordered(*text);
  if (!receipts || !receipts->is_object()) {
    warn_not_dropped(name, path.string() + ": " + (receipts ? "not a JSON object" : receipts.error().to_string()));
    return;
  }
  const auto themes = receipts->find("themes");
  if (themes == receipts->end() || !themes->is_object() || themes->erase(std::string(name)) == 0) return;
  if (auto written = files::write_atomic(path, json::to_file_text(*receipts)); !written) {
    warn_not_dropped(name, path.string() + ": " + written.error().message());
  }
}

}  // namespace plivor::store
