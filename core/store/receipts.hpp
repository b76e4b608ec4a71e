// The store's install receipts, `store/installed.json`: what this part of the program needs of
// them so far. Every read-modify-write of the file runs under one process-wide blocking lock,
// taken after the theme I/O lock and never before it, and held only for the file work.
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace plivor::store {

inline constexpr std::string_view receipts_log_target = "plivor_core::store::receipts";

// Larger receipts files are refused rather than read.
inline constexpr std::size_t max_receipts_file_bytes = 16 * 1024 * 1024;

std::unique_lock<std::mutex> lock_receipts_file();

// Removes `themes.<name>` from the receipts and writes them back atomically. A missing file or a
// theme without a receipt changes nothing; a file that cannot be read, does not parse or cannot
// be written is left as it is and logged at warn. Never fails. Any thread.
void drop_theme_receipt(const std::filesystem::path& data_dir, std::string_view name);

}  // namespace plivor::store
