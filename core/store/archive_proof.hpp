// The proof of a downloaded plugin archive: GitHub's ZIP of the repository at the listed commit
// is unpacked, under fixed entry rules and limits, from the listed plugin folder into a staging
// folder, and the git tree of what was unpacked is built, so the install can compare its id with
// the catalog's. Every limit is tested before an entry's content is read, and no entry is read
// past its declared size plus one byte. Blocking; the install runs it on the blocking pool. One
// proof shares nothing with another.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/store/store_error.hpp"

namespace plivor::store {

struct ArchiveLimits {
  std::uint64_t max_files = 5000;
  std::uint64_t max_folders = 200;  // distinct folders that hold files, at any depth
  std::uint64_t max_depth = 16;     // components of a file's path inside the plugin folder
  std::uint64_t max_file_bytes = 16ull * 1024 * 1024;
  std::uint64_t max_total_bytes = 200ull * 1024 * 1024;
};

inline constexpr ArchiveLimits archive_limits{};

struct ArchiveProofInputs {
  std::filesystem::path archive;
  std::string repository;   // the repository's name, without its owner
  std::string commit;
  std::string listed_path;  // the plugin folder in the repository; "." for its root
  std::filesystem::path staging;
  ArchiveLimits limits = archive_limits;
};

struct ArchiveDigest {
  std::string tree;      // 40 lower-case hexadecimal digits
  std::string manifest;  // the bytes of the plugin folder's plivor.json
  std::uint64_t file_count = 0;
  std::uint64_t byte_total = 0;
};

// The part of a `nameWithOwner` after its last "/", the whole text without one.
std::string_view repository_name(std::string_view name_with_owner);

// "<repository>-<commit>/", the one folder GitHub's archive holds.
std::string archive_top_prefix(std::string_view repository, std::string_view commit);
// The top prefix, then the listed path without leading and trailing "/" and a "/"; the top
// prefix alone for ".".
std::string archive_plugin_prefix(std::string_view top_prefix, std::string_view listed_path);

// Whether every "/"-separated component (an empty last one included) is usable as a file name
// on every system the store serves: not empty, "." or ".."; no control character, ":" or
// backslash; not ending in a space or "."; no reserved device stem (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, in any case). Text that is not UTF-8 is refused.
bool is_safe_archive_path(std::string_view path);

// What the archive readers count while they admit files: case-folded paths, folders, the file
// count and the byte total.
class ArchiveEntryRules {
 public:
  explicit ArchiveEntryRules(ArchiveLimits limits) : limits_(limits) {}

  // Admits the file `relative` (the entry `name`) of `declared` bytes: the component rules,
  // the depth, case-folded duplicates, then the file, folder and byte limits, in that order.
  std::expected<void, ArchiveError> admit(std::string_view name, std::string_view relative, std::uint64_t declared);

  std::uint64_t file_count() const { return file_count_; }
  std::uint64_t byte_total() const { return byte_total_; }

 private:
  ArchiveLimits limits_;
  std::set<std::string> lower_paths_;
  std::set<std::string> folders_;
  std::uint64_t file_count_ = 0;
  std::uint64_t byte_total_ = 0;
};

// Writes `bytes` to `relative` ("/"-separated) inside `staging`, creating folders on the way and
// replacing a file already there; executable files get mode 0755, others 0644. No link is
// followed below `staging`, so nothing lands outside it. Fails with ArchiveError::Io naming the
// target.
std::expected<void, ArchiveError> write_staged_file(const std::filesystem::path& staging, std::string_view relative,
                                                    std::string_view bytes, bool executable);

// Proves the archive: the tree id and manifest of the listed folder, or the first refusal.
// Files written before a refusal stay in the staging folder.
std::expected<ArchiveDigest, ArchiveError> digest_plugin_archive(const ArchiveProofInputs& inputs);

}  // namespace plivor::store
