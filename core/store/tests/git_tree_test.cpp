/*
 * Checks that the tree ids computed here are the ones git gives. Fixed ids cover single blobs and
 * small trees built with insert_tree_file, and random folders are compared with what the git
 * program writes for them. The remaining tests cover paths, links and file sizes that have to be
 * refused. The git program must be on the path.
 */
#include "core/store/git_tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "core/files/temp_dir.hpp"

namespace plivor::store {
namespace {

namespace fs = std::filesystem;

// Git hashes a header with the type and the length before the content, so even the empty blob has
// an id of its own.
std::string blob_hex(std::string_view content) { return object_id_hex(git_object_id("blob", content)); }

std::string tree_of(std::initializer_list<std::tuple<std::string_view, std::string_view, bool>> files) {
  PluginTree tree;
  // Files go in exactly in the order given, which lets a test show that the order does not matter.
  for (const auto& [path, content, executable] : files) EXPECT_TRUE(insert_tree_file(tree, path, content, executable));
  return tree_id_hex(std::move(tree));
}

TEST(GitTree, ObjectVectors) {
  EXPECT_EQ(blob_hex(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  EXPECT_EQ(blob_hex("abc"), "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
  EXPECT_EQ(tree_of({{"a.txt", "abc", false}}), "747abc3c651fc0dd12a37e5b5c47e0d02cd0dc4e");
  // Only the executable flag differs from the line above. The blob is the same, but git keeps the
  // file mode in the tree, so the tree id changes.
  EXPECT_EQ(tree_of({{"a.txt", "abc", true}}), "c7f3ad9f19954703a378514a12774bdf23319dad");
  // The file a.txt sorts before the folder lib whatever the insert order.
  EXPECT_EQ(tree_of({{"lib/a.txt", "abc", false}, {"a.txt", "abc", false}}), "f34a3ecd5a0169ee403f0baddba57a7d3927dc83");
  // An empty root is git's empty tree.
  EXPECT_EQ(tree_of({}), "4b825dc642cb6eb9a060e54bf8d69288fbee4904");
}

TEST(GitTree, OneFolderNodeHoldsFilesInsertedBelowIt) {
  PluginTree tree;
  ASSERT_TRUE(insert_tree_file(tree, "lib/a.txt", "a", false));
  ASSERT_TRUE(insert_tree_file(tree, "lib/b.txt", "b", false));
  ASSERT_EQ(tree.root.folders.size(), 1u);
  EXPECT_EQ(tree.root.folders.at("lib").files.size(), 2u);
  EXPECT_TRUE(tree.root.files.empty());
}

TEST(GitTree, UnusableComponentsFailAndLeaveTheTreeAsItWas) {
  // An empty component can stand at the start, in the middle or at the end: /a, a//b and a/ all
  // have one, and the empty path is nothing else.
  for (const std::string_view path : {"a//b", "./a", "a/../b", "a/", "", "/a", ".."}) {
    PluginTree tree;
    auto inserted = insert_tree_file(tree, path, "x", false);
    ASSERT_FALSE(inserted) << path;
    EXPECT_EQ(inserted.error().kind, ArchiveError::Kind::Tree);
    EXPECT_EQ(inserted.error().message(), "\"" + std::string(path) + "\" is not a relative file path with non-empty components");
    // In a//b, a/../b and a/ the first component is usable, so an insert that made folders as it
    // went would leave an a behind.
    EXPECT_TRUE(tree.root.files.empty() && tree.root.folders.empty()) << path;
  }
}

// Returns what the command prints, without the line ends at its tail, so an id can be compared
// directly. It gives an empty string if the pipe cannot be opened and does not report the exit
// status; callers have to check the text.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The mode is set explicitly, so the umask of the test run cannot decide it.
void write(const fs::path& path, std::string_view content, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

// git itself names the folders that folder_tree_id names: git's order of a.txt, a/ and a0,
// executables, non-ASCII names and nesting, over random trees.
TEST(GitTree, FolderTreeIdIsWhatGitWrites) {
  // The fixed seed makes a failing round come up again when the same build is run again.
  std::mt19937 random(20261217);
  const std::vector<std::string> names{"a.txt", "a", "a0", "a-b", "b", "Z", "\xc3\xa4pfel.py", "\xe6\x97\xa5.md", "lib", "lib.py"};
  for (int round = 0; round < 8; ++round) {
    files::TempDir dir("plivor-git-tree");
    const fs::path root = dir.path() / "repo";
    fs::create_directories(root);
    for (int n = 0; n < 12; ++n) {
      fs::path path = root;
      const int depth = static_cast<int>(random() % 3);
      // No file name in the list ends in _d, so the suffix keeps a folder from needing a path that
      // a file already has.
      for (int d = 0; d < depth; ++d) path /= names[random() % names.size()] + "_d";
      path /= names[random() % names.size()];
      // The same path can be drawn twice; the first file stays, and the round simply has fewer
      // than twelve.
      if (fs::exists(path)) continue;
      write(path, "content " + std::to_string(random()), random() % 4 == 0);
    }
    // write-tree writes what is in the index, so the files have to be added first. This also puts
    // a .git folder into root, which git leaves out of the tree, so the ids agree only if
    // folder_tree_id leaves it out too.
    ASSERT_EQ(std::system(("git -C '" + root.string() + "' init -q && git -C '" + root.string() + "' add -A").c_str()), 0);
    const std::string expected = run("git -C '" + root.string() + "' write-tree");
    ASSERT_EQ(expected.size(), 40u);
    auto computed = folder_tree_id(root, 1 << 20);
    ASSERT_TRUE(computed) << computed.error();
    EXPECT_EQ(*computed, expected) << "round " << round;
  }
}

TEST(GitTree, FolderTreeIdRefusesLinksAndLargeFiles) {
  files::TempDir dir("plivor-git-tree");
  write(dir.path() / "a.txt", "abc");
  // The limit is inclusive: the three bytes of abc pass with 3 and fail with 2.
  ASSERT_EQ(folder_tree_id(dir.path(), 3).value_or(""), "747abc3c651fc0dd12a37e5b5c47e0d02cd0dc4e");
  EXPECT_FALSE(folder_tree_id(dir.path(), 2));
  // The link stays inside the folder and its target is small enough, so the refusal is about the
  // link itself.
  fs::create_symlink("a.txt", dir.path() / "link");
  auto linked = folder_tree_id(dir.path(), 3);
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("symlink"), std::string::npos) << linked.error();
  // The root has to be a folder; a plain file is refused even when it fits the limit.
  EXPECT_FALSE(folder_tree_id(dir.path() / "a.txt", 3));
}

}  // namespace
}  // namespace plivor::store
