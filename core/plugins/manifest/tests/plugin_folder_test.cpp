/*
 * Checks which entry paths check_entry_file accepts for a python plugin, using a temporary tree
 * with a plugin folder, a sibling folder and symbolic links between them. The function returns a
 * message when it refuses an entry and nothing when it accepts, and the message is the same for a
 * missing file, a directory and a link that leads out.
 */
#include "core/plugins/manifest/plugin_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files/temp_dir.hpp"

namespace plivor::plugins {
namespace {

namespace fs = std::filesystem;

// The entry must name a regular file inside the plugin folder on the resolved path: a link
// that leaves the folder is refused like a missing file.
TEST(CheckEntryFile, ConfinedToTheFolderOnTheResolvedPath) {
  files::TempDir root;
  const fs::path folder = root.path() / "plugin";
  const fs::path outside = root.path() / "outside";
  fs::create_directories(folder / "sub");
  fs::create_directories(outside);
  std::ofstream(folder / "main.py") << "pass\n";
  std::ofstream(folder / "sub" / "tool.py") << "pass\n";
  std::ofstream(outside / "evil.py") << "pass\n";
  fs::create_symlink(folder / "main.py", folder / "alias.py");
  fs::create_symlink(outside / "evil.py", folder / "away.py");
  fs::create_symlink(outside, folder / "elsewhere");
  // A relative link target is resolved from the folder that holds the link, so this one steps out
  // of plugin and back to main.py. It is accepted because the resolved path counts, not the text
  // of the link.
  fs::create_symlink("../plugin/main.py", folder / "round.py");

  struct Case {
    std::string entry;
    bool accepted;
  };
  for (const auto& c : std::vector<Case>{{"main.py", true},
                                         {"sub/tool.py", true},
                                         {"alias.py", true},
                                         {"round.py", true},
                                         {"./main.py", true},
                                         {"missing.py", false},
                                         {"sub", false},
                                         {"away.py", false},
                                         {"elsewhere/evil.py", false}}) {
    PluginManifest m;
    m.runtime = PluginRuntime::python;
    m.entry = c.entry;
    auto message = check_entry_file(folder, m);
    EXPECT_EQ(!message, c.accepted) << c.entry;
    if (message) {
      EXPECT_EQ(*message, "entry file \"" + c.entry + "\" does not exist in the plugin folder \u2014 write it with "
                          "plugin_write_file(path=\"" + c.entry + "\") first, then plivor.json LAST");
    }
  }
  // The exec runtime does not use entry, so even the link refused above for python gives no
  // message.
  PluginManifest exec;
  exec.runtime = PluginRuntime::exec;
  exec.entry = "away.py";
  EXPECT_FALSE(check_entry_file(folder, exec));
}

}  // namespace
}  // namespace plivor::plugins
