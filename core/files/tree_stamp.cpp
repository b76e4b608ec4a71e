/*
 * Walks a folder tree, turns the metadata of each entry that counts into a text record, sorts the
 * records and hashes them into one stamp. No file content is read. A folder that cannot be listed,
 * an entry that cannot be examined or a tree over the cap ends the walk without a stamp, so a
 * partial one is never returned.
 */
#include "core/files/tree_stamp.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/hash/sha256.hpp"

namespace plivor::files {

namespace fs = std::filesystem;

namespace {

// The space before each number keeps neighbours apart: 1 and 23 do not read like 12 and 3.
void append_stat(std::string& record, const struct stat& st) {
  for (const auto value : {static_cast<long long>(st.st_mode), static_cast<long long>(st.st_dev),
                           static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
                           static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
                           static_cast<long long>(st.st_ctim.tv_sec), static_cast<long long>(st.st_ctim.tv_nsec)}) {
    record += ' ';
    record += std::to_string(value);
  }
}

}  // namespace

std::optional<std::string> tree_stamp(const fs::path& folder) {
  std::vector<std::string> records;
  // A stack of folders still to list replaces recursion; the order of visits does not matter, as
  // the records are sorted.
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    // A failed increment also makes the iterator equal to the end, so `ec` is checked after the
    // loop to tell an error from a finished folder.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      const fs::path& path = it->path();
      const std::string name = path.filename().native();
      // A skipped folder is never pushed, so its whole subtree stays out, and skipped entries do
      // not count towards the cap.
      if (name == "__pycache__" || name.starts_with('.')) continue;
      if (records.size() == tree_stamp_entry_cap) return std::nullopt;
      struct stat st {};
      // `lstat` describes a link itself. A linked folder is therefore not entered, which also
      // keeps link cycles out of the walk.
      if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
      // The relative path ends at a NUL, which no name holds.
      std::string record = path.lexically_relative(folder).native();
      record.push_back('\0');
      if (S_ISDIR(st.st_mode)) {
        // A folder's own times move with every entry made in it, bytecode included; its entries
        // speak for themselves.
        record += ' ' + std::to_string(st.st_mode) + ' ' + std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino);
      } else {
        append_stat(record, st);
      }
      if (S_ISLNK(st.st_mode)) {
        // What a link leads to is what a reader of the folder gets.
        struct stat target {};
        // A dangling link adds no target fields but still gets a record, so the stamp changes once
        // its target appears.
        if (::stat(path.c_str(), &target) == 0) append_stat(record, target);
      } else if (S_ISDIR(st.st_mode)) {
        pending.push_back(path);
      }
      records.push_back(std::move(record));
    }
    if (ec) return std::nullopt;
  }
  std::sort(records.begin(), records.end());
  hash::Sha256Stream digest;
  for (const std::string& record : records) {
    digest.update(record);
    digest.update(std::string_view("\n", 1));
  }
  return digest.finish_hex();
}

}  // namespace plivor::files
