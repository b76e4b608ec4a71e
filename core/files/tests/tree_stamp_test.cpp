/*
 * Checks that the stamp of a folder tree changes with each visible change and stays the same for
 * ignored entries and for a rename of the folder itself. A table pairs each change with the
 * expected outcome; for each row the tree is rebuilt, stamped, changed and stamped again.
 */
#include "core/files/tree_stamp.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/files/temp_dir.hpp"

namespace plivor::files {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders, then truncates an existing file and rewrites it in place.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every change a reader of the folder could see moves the stamp; what hot reload and the digest
// leave out (dot entries, `__pycache__`), and the folder being renamed, do not.
TEST(TreeStamp, MovesWithEveryVisibleChangeOnly) {
  const TempDir dir("plivor-tree-stamp");
  const fs::path root = dir.path() / "plugin";
  // Starts every case from the same tree, so no change carries over into the next one.
  const auto reset = [&] {
    fs::remove_all(root);
    write(root / "plivor.json", "{}");
    write(root / "src" / "main.py", "print(1)\n");
    // The link text is relative and resolves from the folder that holds the link, so it points
    // into the tree.
    fs::create_symlink("src/main.py", root / "link.py");
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool moves;
  };
  // Rewriting the same bytes counts as a move because the stamp reads times, not contents. Writing
  // bytecode changes the times of `src` as well, and that must not show.
  const Case cases[] = {
      {"same bytes rewritten", [&] { write(root / "src" / "main.py", "print(1)\n"); }, true},
      {"a file added", [&] { write(root / "src" / "extra.py", ""); }, true},
      {"a file removed", [&] { fs::remove(root / "src" / "main.py"); }, true},
      {"a file renamed", [&] { fs::rename(root / "plivor.json", root / "plivor.jsom"); }, true},
      {"a permission changed", [&] { fs::permissions(root / "plivor.json", fs::perms::owner_read); }, true},
      {"a link's target rewritten", [&] { write(root / "src" / "main.py", "print(2)\n"); }, true},
      {"a link pointed elsewhere",
       [&] {
         // The old link has to go first, as creating a link over an existing name fails.
         fs::remove(root / "link.py");
         fs::create_symlink("plivor.json", root / "link.py");
       },
       true},
      {"bytecode written", [&] { write(root / "src" / "__pycache__" / "main.pyc", "x"); }, false},
      {"a dot folder written", [&] { write(root / ".venv" / "bin" / "python", "x"); }, false},
      {"nothing", [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const auto before = tree_stamp(root);
    ASSERT_TRUE(before);
    c.change();
    EXPECT_EQ(tree_stamp(root) != before, c.moves);
  }

  reset();
  const auto before = tree_stamp(root);
  // The stamp holds paths relative to the folder and nothing about the folder itself, so a new
  // name leaves it equal.
  fs::rename(root, dir.path() / "moved");
  EXPECT_EQ(tree_stamp(dir.path() / "moved"), before);
  EXPECT_FALSE(tree_stamp(root)) << "a folder that is not there has no stamp";
}

}  // namespace
}  // namespace plivor::files
