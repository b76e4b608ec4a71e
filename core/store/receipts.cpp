/*
 * Keeps the store's install receipts on disk: reads the JSON file into a Receipts value, encodes
 * it back and replaces the file as a whole. read_store_receipts reports a failure, and
 * load_store_receipts turns that failure into a warning and an empty result. The read and write
 * functions do not lock, so a caller that changes the file takes lock_receipts_file first and
 * holds it from its read through its write, as drop_theme_receipt does. The record tables at the
 * end give the JSON keys and decide which of them a document may omit.
 */
#include "core/store/receipts.hpp"

#include <string>

#include "core/config/config_store.hpp"
#include "core/files/atomic_write.hpp"
#include "core/files/read_file.hpp"
#include "core/json/typed_read.hpp"
#include "core/logging/log.hpp"

namespace plivor::store {

namespace {

void warn_not_dropped(std::string_view name, const std::string& error) {
  logging::warn(receipts_log_target, "could not drop a theme's store receipt", {{"theme", name}, {"error", error}});
}

}  // namespace

// The mutex is created once, on the first call, even when threads race for it. The caller holds
// the lock for as long as it keeps the returned object; dropping the result unlocks at once. It is
// not recursive, so a thread that already holds it must not call drop_theme_receipt.
std::unique_lock<std::mutex> lock_receipts_file() {
  static std::mutex mutex;
  return std::unique_lock(mutex);
}

std::expected<Receipts, std::string> read_store_receipts(const std::filesystem::path& data_dir) {
  const auto path = config::store_receipts_path(data_dir);
  auto text = files::read_file(path, max_receipts_file_bytes);
  if (!text) {
    // Only a missing file counts as no receipts. A file that exists but fails to read, for example
    // for lack of permission, is an error, so a caller does not take it for an empty store and
    // overwrite it.
    if (text.error().missing()) return Receipts{};
    return std::unexpected(text.error().message());
  }
  auto receipts = json::from_text<Receipts>(*text);
  if (!receipts) return std::unexpected(receipts.error().to_string());
  return std::move(*receipts);
}

// The empty result does not show that the file was bad. Writing it back would replace the
// unreadable file and its receipts, so a read-modify-write starts from read_store_receipts
// instead.
Receipts load_store_receipts(const std::filesystem::path& data_dir) {
  auto receipts = read_store_receipts(data_dir);
  if (receipts) return std::move(*receipts);
  logging::warn(receipts_log_target,
                "ignoring unreadable store receipts; installed community plugins count as the user's own until reinstalled",
                {{"path", config::store_receipts_path(data_dir)}, {"error", receipts.error()}});
  return {};
}

std::string encode_store_receipts(const Receipts& receipts) { return json::file_text(receipts); }

std::expected<void, std::string> write_store_document(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // A folder that already exists leaves ec clear; this returns only when the folder cannot be
  // made, before a write is tried.
  if (ec) return std::unexpected(ec.message());
  if (auto written = files::write_atomic(path, bytes); !written) return std::unexpected(written.error().message());
  return {};
}

std::expected<void, std::string> write_store_receipts(const std::filesystem::path& data_dir, const Receipts& receipts) {
  return write_store_document(config::store_receipts_path(data_dir), encode_store_receipts(receipts));
}

void drop_theme_receipt(const std::filesystem::path& data_dir, std::string_view name) {
  const auto path = config::store_receipts_path(data_dir);
  const auto lock = lock_receipts_file();
  // Rewriting a file that did not parse would lose every receipt in it.
  auto receipts = read_store_receipts(data_dir);
  if (!receipts) {
    warn_not_dropped(name, path.string() + ": " + receipts.error());
    return;
  }
  // erase returns the number of removed keys, 0 or 1 for a map. At 0 nothing changed, so the file
  // is not rewritten, and a missing file is not created just to hold empty receipts.
  if (receipts->themes.erase(std::string(name)) == 0) return;
  if (auto written = write_store_receipts(data_dir, *receipts); !written) {
    warn_not_dropped(name, path.string() + ": " + written.error());
  }
}

}  // namespace plivor::store

namespace plivor::json {

using namespace store;

namespace {
const FieldOptions no_null{.null = Null::value};
}  // namespace

// The table is built on first use and then shared by reference. Keys outside it are accepted on
// reading, but the struct has no member to hold them, so a later rewrite of the file leaves them
// out.
const Record<BlockedState>& RecordOf<BlockedState>::record() {
  static const Record<BlockedState> r = Record<BlockedState>("BlockedState")
                                            .required("reason", &BlockedState::reason)
                                            .optional("version", &BlockedState::version, {.write_null = true})
                                            .required("catalogGeneratedAt", &BlockedState::catalog_generated_at)
                                            .ignore_unknown();
  return r;
}

const Record<PluginReceipt>& RecordOf<PluginReceipt>::record() {
  static const Record<PluginReceipt> r = Record<PluginReceipt>("PluginReceipt")
                                             .required("repoId", &PluginReceipt::repo_id)
                                             .required("nameWithOwner", &PluginReceipt::name_with_owner)
                                             .required("path", &PluginReceipt::path)
                                             .required("version", &PluginReceipt::version)
                                             .required("commit", &PluginReceipt::commit)
                                             .required("treeOid", &PluginReceipt::tree_oid)
                                             .required("installedDigest", &PluginReceipt::installed_digest)
                                             .required("installedAt", &PluginReceipt::installed_at)
                                             .optional("blocked", &PluginReceipt::blocked)
                                             .optional("deactivatedByStore", &PluginReceipt::deactivated_by_store, no_null)
                                             .ignore_unknown();
  return r;
}

const Record<ThemeReceipt>& RecordOf<ThemeReceipt>::record() {
  static const Record<ThemeReceipt> r = Record<ThemeReceipt>("ThemeReceipt")
                                            .required("repoId", &ThemeReceipt::repo_id)
                                            .required("nameWithOwner", &ThemeReceipt::name_with_owner)
                                            .required("path", &ThemeReceipt::path)
                                            .required("version", &ThemeReceipt::version)
                                            .required("commit", &ThemeReceipt::commit)
                                            .required("sourceSha256", &ThemeReceipt::source_sha256)
                                            .required("writtenSha256", &ThemeReceipt::written_sha256)
                                            .required("installedAt", &ThemeReceipt::installed_at)
                                            .optional("blocked", &ThemeReceipt::blocked)
                                            .ignore_unknown();
  return r;
}

// With schema absent, the default 1 here replaces the member's own 0. So `{}` reads as schema 1
// with two empty maps, whereas a missing file does not reach this table and keeps 0.
const Record<Receipts>& RecordOf<Receipts>::record() {
  static const Record<Receipts> r = Record<Receipts>("Receipts")
                                        .optional("schema", &Receipts::schema, std::uint32_t{1}, no_null)
                                        .optional("plugins", &Receipts::plugins, no_null)
                                        .optional("themes", &Receipts::themes, no_null)
                                        .ignore_unknown();
  return r;
}

}  // namespace plivor::json
