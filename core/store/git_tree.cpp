/*
 * Computes git object ids in memory, without a git program or repository. Files enter a PluginTree
 * one at a time through insert_tree_file(), which keeps just the blob id and the executable bit,
 * not the content. build_tree_object() then folds the nodes from the deepest folder up, since a
 * parent's bytes contain its children's ids. folder_tree_id() feeds the same tree from a folder on
 * disk, so both routes give equal ids for equal files.
 */
#include "core/store/git_tree.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/files/read_file.hpp"
#include "core/hash/digest_stream.hpp"

namespace plivor::store {

namespace fs = std::filesystem;

namespace {

// Keeps empty parts so that the caller can refuse them: "a//b" gives "a", "", "b", and an empty
// path gives one empty part. The views point into `relative`.
std::vector<std::string_view> split_path(std::string_view relative) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    out.push_back(relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// The 20 digest bytes themselves, not hex text, as tree objects store them. The view borrows from
// `id`.
std::string_view raw(const ObjectId& id) { return {reinterpret_cast<const char*>(id.data()), id.size()}; }

struct TreeEntry {
  std::string key;    // what git sorts by
  std::string bytes;  // "<mode> <name>\0<20 bytes>"
};

// The "/" goes into the sort key alone, not into the bytes. It matters for neighbours: folder
// "foo" sorts as "foo/", after "foo.txt" because "." is 0x2E and "/" is 0x2F, yet before "foo0".
TreeEntry tree_entry(std::string_view mode, const std::string& name, const ObjectId& id, bool folder) {
  TreeEntry e;
  e.key = folder ? name + "/" : name;
  e.bytes.reserve(mode.size() + name.size() + 2 + id.size());
  e.bytes.append(mode).append(" ").append(name).push_back('\0');
  e.bytes.append(raw(id));
  return e;
}

// Recurses with `prefix` as the path so far, so names are relative to the top folder. The byte
// limit applies to each file, not to the sum. An empty folder inserts nothing and so gets no node.
// On failure the tree may already hold earlier files, and the caller drops it.
std::expected<void, std::string> add_folder(PluginTree& tree, const fs::path& dir, const std::string& prefix,
                                            std::uint64_t max_file_bytes) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(dir.string() + ": " + ec.message());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    // Skipped by name before its kind is looked at, at every depth, so a `.git` file is left out
    // like a `.git` folder.
    if (name == ".git") continue;
    struct stat st {};
    // lstat() reports a link itself. stat() would follow it, and the symlink refusal below would
    // not be reached.
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(path.string() + ": " + std::error_code(errno, std::system_category()).message());
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      if (auto added = add_folder(tree, path, relative, max_file_bytes); !added) return added;
      continue;
    }
    if (S_ISLNK(st.st_mode)) return std::unexpected(path.string() + ": a symlink, which cannot be installed");
    if (!S_ISREG(st.st_mode)) return std::unexpected(path.string() + ": not a regular file");
    auto content = files::read_file(path, max_file_bytes);
    if (!content) return std::unexpected(content.error().what());
    // Only the owner's execute bit counts: mode 0755 is recorded as 100755, mode 0655 as 100644.
    if (auto inserted = insert_tree_file(tree, relative, *content, (st.st_mode & S_IXUSR) != 0); !inserted)
      return std::unexpected(inserted.error().message());
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // this check keeps a partial walk from passing as a whole one.
  if (ec) return std::unexpected(dir.string() + ": " + ec.message());
  return {};
}

}  // namespace

// For kind "blob" and content "abc" the hashed bytes are "blob 3", a zero byte, then "abc".
ObjectId git_object_id(std::string_view kind, std::string_view content) {
  hash::Sha1Stream stream;
  stream.update(kind);
  stream.update(" ");
  stream.update(std::to_string(content.size()));
  // The length is given because a plain "\0" literal would convert to an empty view and the
  // separator would be lost.
  stream.update(std::string_view("\0", 1));
  stream.update(content);
  return stream.finish();
}

std::string object_id_hex(const ObjectId& id) { return hash::detail::to_hex(id); }

// All components are checked before any node is created, which is what leaves the tree unchanged
// on failure. A path inserted twice keeps the later file.
std::expected<void, ArchiveError> insert_tree_file(PluginTree& tree, std::string_view relative, std::string_view content,
                                                   bool executable) {
  const auto components = split_path(relative);
  for (const auto component : components) {
    if (component.empty() || component == "." || component == "..") {
      ArchiveError error;
      error.kind = ArchiveError::Kind::Tree;
      error.name = std::string(relative);
      return std::unexpected(std::move(error));
    }
  }
  PluginTreeNode* node = &tree.root;
  // Stops one short of the last component, which is the file's name; operator[] creates the
  // folders that do not exist yet.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) node = &node->folders[std::string(components[i])];
  node->files[std::string(components.back())] = {git_object_id("blob", content), executable};
  return {};
}

// The depth of recursion equals the depth of the folders. Files and folders live in separate maps,
// so they must be merged and sorted by key before their bytes are joined; another order would give
// another id.
ObjectId build_tree_object(const PluginTreeNode& node) {
  std::vector<TreeEntry> entries;
  entries.reserve(node.files.size() + node.folders.size());
  for (const auto& [name, file] : node.files)
    entries.push_back(tree_entry(file.executable ? "100755" : "100644", name, file.blob, false));
  for (const auto& [name, child] : node.folders) entries.push_back(tree_entry("40000", name, build_tree_object(child), true));
  // std::string compares unsigned bytes, a prefix first: git's order.
  std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.key < b.key; });
  std::string content;
  for (const auto& e : entries) content += e.bytes;
  return git_object_id("tree", content);
}

std::string tree_id_hex(PluginTree&& tree) {
  const PluginTree spent = std::move(tree);
  return object_id_hex(build_tree_object(spent.root));
}

std::expected<std::string, std::string> folder_tree_id(const fs::path& folder, std::uint64_t max_file_bytes) {
  struct stat st {};
  // stat() follows a link here, so the top folder may itself be reached through one, unlike the
  // entries below it.
  if (::stat(folder.c_str(), &st) != 0)
    return std::unexpected(folder.string() + ": " + std::error_code(errno, std::system_category()).message());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(folder.string() + ": not a folder");
  PluginTree tree;
  if (auto added = add_folder(tree, folder, "", max_file_bytes); !added) return std::unexpected(added.error());
  return tree_id_hex(std::move(tree));
}

// Upper-case digits and shortened ids are refused.
bool is_full_commit_id(std::string_view commit) {
  if (commit.size() != 40) return false;
  for (const char c : commit)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace plivor::store
