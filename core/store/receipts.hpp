// The store's install receipts, `store/installed.json`: what tells a store plugin or theme from
// the user's own. Read strictly (callers that must stop), leniently (callers that go on with none)
// and written whole through the one atomic write. Every read-modify-write of the file runs under
// one process-wide blocking lock, taken after the theme I/O lock and never before it, and held
// only for the file work, never across a suspension. The operations block on the disk; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"

namespace plivor::store {

inline constexpr std::string_view receipts_log_target = "plivor_core::store::receipts";

// Larger receipts files are refused rather than read.
inline constexpr std::size_t max_receipts_file_bytes = 16 * 1024 * 1024;

// A block the store's block list recorded.
struct BlockedState {
  std::string reason;
  std::optional<std::string> version;
  std::string catalog_generated_at;
  bool operator==(const BlockedState&) const = default;
};

struct PluginReceipt {
  std::int64_t repo_id = 0;
  std::string name_with_owner;
  std::string path;
  std::string version;
  std::string commit;
  std::string tree_oid;
  std::string installed_digest;
  std::uint64_t installed_at = 0;  // Unix milliseconds
  std::optional<BlockedState> blocked;
  bool deactivated_by_store = false;
  bool operator==(const PluginReceipt&) const = default;
};

struct ThemeReceipt {
  std::int64_t repo_id = 0;
  std::string name_with_owner;
  std::string path;
  std::string version;
  std::string commit;
  std::string source_sha256;
  std::string written_sha256;
  std::uint64_t installed_at = 0;
  std::optional<BlockedState> blocked;
};

// Empty receipts hold schema 0; a document without `schema` reads as 1. The number is written
// back as read.
struct Receipts {
  std::uint32_t schema = 0;
  std::map<std::string, PluginReceipt> plugins;  // by plugin id, in byte order
  std::map<std::string, ThemeReceipt> themes;    // by theme name
};

std::unique_lock<std::mutex> lock_receipts_file();

// The receipts, empty (schema 0) when the file does not exist; otherwise the failure's text: the
// system's reason, or the JSON reader's message with its line and column.
std::expected<Receipts, std::string> read_store_receipts(const std::filesystem::path& data_dir);
// The receipts, or empty ones (with one warning) when the file cannot be read or parsed.
Receipts load_store_receipts(const std::filesystem::path& data_dir);
// The pretty form: two spaces per level, keys in byte order, one final line feed.
std::string encode_store_receipts(const Receipts& receipts);
// A store document written through the one atomic write, its folder made when missing; the
// failure's text otherwise.
std::expected<void, std::string> write_store_document(const std::filesystem::path& path, std::string_view bytes);
// Replaces the file whole; the failure's text otherwise.
std::expected<void, std::string> write_store_receipts(const std::filesystem::path& data_dir, const Receipts& receipts);

// Removes `themes.<name>` from the receipts and writes them back. A missing file or a theme
// without a receipt changes nothing; a file that cannot be read, does not parse or cannot be
// written is left as it is and logged at warn. Never fails.
void drop_theme_receipt(const std::filesystem::path& data_dir, std::string_view name);

}  // namespace plivor::store

namespace plivor::json {

template <>
struct RecordOf<store::BlockedState> {
  static const Record<store::BlockedState>& record();
};
template <>
struct RecordOf<store::PluginReceipt> {
  static const Record<store::PluginReceipt>& record();
};
template <>
struct RecordOf<store::ThemeReceipt> {
  static const Record<store::ThemeReceipt>& record();
};
template <>
struct RecordOf<store::Receipts> {
  static const Record<store::Receipts>& record();
};

}  // namespace plivor::json
