// The git tree id of a plugin folder: the id git gives the folder's tree object, built in memory
// from the files as an archive is unpacked, so the store can compare it with the tree id the
// catalog lists. Objects are named by the SHA-1 of a "<kind> <length>\0" header and the content;
// a tree lists its files (mode 100644 or 100755) and folders (mode 40000) in git's order, in
// which a folder sorts as its name followed by "/". Pure values; a tree belongs to one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/hash/sha1.hpp"
#include "core/store/store_error.hpp"

namespace plivor::store {

using ObjectId = hash::Sha1Digest;

ObjectId git_object_id(std::string_view kind, std::string_view content);
// 40 lower-case hexadecimal digits.
std::string object_id_hex(const ObjectId& id);

// A commit as listings name it: exactly 40 characters of 0-9 and a-f.
bool is_full_commit_id(std::string_view commit);

// One folder's files and sub-folders, each map in byte order of the names. A folder node exists
// only because some file lies below it.
struct PluginTreeNode {
  struct File {
    ObjectId blob{};
    bool executable = false;
  };
  std::map<std::string, File> files;
  std::map<std::string, PluginTreeNode> folders;
};

struct PluginTree {
  PluginTreeNode root;
};

// Adds one file at a "/"-separated relative path. A component that is empty, "." or ".." fails
// with ArchiveError::Tree naming the path, and the tree is left as it was.
std::expected<void, ArchiveError> insert_tree_file(PluginTree& tree, std::string_view relative, std::string_view content,
                                                   bool executable);

// The node's tree id, its sub-folders' ids first.
ObjectId build_tree_object(const PluginTreeNode& node);

// The root's tree id as text; the tree is spent.
std::string tree_id_hex(PluginTree&& tree);

// The tree id of a folder on disk as git would record it: every file below it at any depth
// (executable when its owner may run it), no `.git` entry, empty folders leaving no trace. A
// link or another kind of entry fails ("<path>: ..."), as does a file over `max_file_bytes`; a
// walk never leaves the folder.
std::expected<std::string, std::string> folder_tree_id(const std::filesystem::path& folder, std::uint64_t max_file_bytes);

}  // namespace plivor::store
