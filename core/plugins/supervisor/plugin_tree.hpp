// A plugin folder tree as seeding compares and copies it: every entry named `__pycache__` or
// beginning with "." is skipped, at any depth, with everything below it.
//
// Threads: blocking calls on the calling thread; no state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace plivor::plugins {

bool is_skipped_tree_entry(std::string_view name);

// SipHash-1-3 (zero key) over, for each file in path order (component by component): its
// relative path joined with "\" on every system, the byte 0xFF, its length as a 64-bit
// little-endian number and its bytes. Folders are entered, never through a link; a link is
// hashed as the text it points to, so the walk never leaves the tree. Any other entry that is
// not a regular file is an error, as is a failure to list or read.
std::expected<std::uint64_t, std::error_code> plugin_tree_fingerprint(const std::filesystem::path& root);

// Copies the tree below `source` into `target` (which exists): folders are created, files
// copied over files of the same name; the first failure stops it.
std::expected<void, std::error_code> copy_plugin_tree(const std::filesystem::path& source,
                                                      const std::filesystem::path& target);

}  // namespace plivor::plugins
