/*
 * Builds small trees of desktop entries on disk and checks which ones the scan keeps, in what
 * order, and how one path becomes a shortcut target. Tree lays out a user folder and a system
 * folder whose entries share ids, loop through links or break a single rule, and the scan test
 * walks them with the user folder first. The folder list test needs no disk, as a map stands in
 * for the environment. The path test makes its own folder.
 */
#include "core/shortcuts/linux/desktop_discovery.hpp"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/shortcuts/linux/linux_shortcuts.hpp"

namespace plivor::shortcuts {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first because an ofstream does not create them; it would fail
// without a word and the entry would be missing from the tree.
void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A minimal launchable entry. The extra lines come last, so they add keys to the same group. The
// name goes into Exec unquoted, so "Multi Tool" gives the raw text "run-Multi Tool %U", which the
// tests compare unsplit.
std::string entry(std::string_view name, std::string_view extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=run-" + std::string(name) + " %U\n" +
         std::string(extra);
}

// A user folder and a system folder as XDG_DATA_HOME and XDG_DATA_DIRS name them.
struct Tree {
  // Must stay the first member: user and system are built from it, and members are initialised in
  // the order they are declared.
  files::TempDir dir{"plivor-apps"};
  fs::path user = dir.path() / "home" / "applications";
  fs::path system = dir.path() / "sys" / "applications";

  Tree() {
    write(user / "notes.desktop", entry("Scribble", "Comment=Write a note\nIcon=accessories-notes\n"));
    // The id is the path below the folder with the slash turned into a dash, so this file is
    // "sub-tool.desktop" and hides the system file of that name.
    write(user / "sub" / "tool.desktop", entry("Multi Tool", "Icon=/opt/tool.png\nPath=/opt\nTerminal=true\n"));
    // A hidden entry is not listed but still claims its id, so "Gone Too" in the system folder
    // must not show up either.
    write(user / "gone.desktop", entry("Gone", "Hidden=true\n"));
    // Cycles: the folder itself and its parent by link.
    fs::create_directory_symlink(".", user / "loop");
    fs::create_directory_symlink("..", user / "sub" / "up");
    // A link out of the folder being walked is not followed.
    fs::create_directory_symlink(system, user / "out");

    write(system / "notes.desktop", entry("System Notes"));
    write(system / "gone.desktop", entry("Gone Too"));
    write(system / "sub-tool.desktop", entry("Other Tool"));
    // From here to absent-path.desktop each file is dropped for a reason of its own: NoDisplay, a
    // type other than Application, no Exec, and a TryExec that finds no program, once as a full
    // path and once as a bare name.
    write(system / "quiet.desktop", entry("Quiet", "NoDisplay=true\n"));
    write(system / "web.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=https://a/\n");
    write(system / "noexec.desktop", "[Desktop Entry]\nType=Application\nName=No Exec\n");
    write(system / "absent.desktop", entry("Absent", "TryExec=/nonexistent/program\n"));
    write(system / "absent-path.desktop", entry("Absent Too", "TryExec=plivor-no-such-program\n"));
    // The one system entry that stays: its id is not taken and its TryExec program exists.
    write(system / "present.desktop", entry("Shell Thing", "TryExec=sh\n"));
    // A valid entry under the wrong extension, and below it one whose file name is nothing but the
    // extension; neither counts.
    write(system / "readme.txt", entry("Text"));
    write(system / ".desktop", entry("Dot"));
  }
};

TEST(DesktopDiscovery, FoldersFollowTheXdgVariables) {
  // The pointers handed out point into the lambda's own copy of the map, which lives until
  // application_folders has returned.
  auto folders = [](std::map<std::string, std::string> vars) {
    return application_folders([&](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    });
  };
  EXPECT_EQ(folders({{"HOME", "/h"}}),
            (std::vector<fs::path>{"/h/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}));
  // "/a:rel::/b/" yields two folders: the relative part and the empty part are dropped, and the
  // trailing slash of "/b/" leaves no trace in the result.
  EXPECT_EQ(folders({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_DATA_DIRS", "/a:rel::/b/"}}),
            (std::vector<fs::path>{"/d/applications", "/a/applications", "/b/applications"}));
  // With a relative XDG_DATA_HOME and no HOME there is no user folder at all.
  EXPECT_EQ(folders({{"XDG_DATA_HOME", "rel"}, {"XDG_DATA_DIRS", "/a"}}), (std::vector<fs::path>{"/a/applications"}));
}

TEST(DesktopDiscovery, KeepsLaunchableEntriesAndTheFirstFolderDecidesAnId) {
  Tree tree;
  // The folder in the middle does not exist; it must be passed over without ending the scan.
  const std::vector<fs::path> folders{tree.user, tree.dir.path() / "missing" / "applications", tree.system};
  auto apps = discover_desktop_apps(folders);
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& app : apps) found.emplace_back(app.source.text, app.name);
  // The order is that of the folders, not of the names: both user entries come before "Shell
  // Thing".
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"notes.desktop", "Scribble"}, {"sub-tool.desktop", "Multi Tool"}, {"present.desktop", "Shell Thing"}}));
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].comment, "Write a note");
  // An icon given as a bare name is looked up in the theme; one given as a full path, as for the
  // next app, becomes a PathIcon with its flag set.
  EXPECT_EQ(apps[0].icon, std::optional<IconSource>(ThemeIcon{{"accessories-notes"}}));
  EXPECT_EQ(std::get<DesktopEntryLaunch>(apps[0].launch), (DesktopEntryLaunch{"run-Scribble %U", "Scribble", std::nullopt, false}));
  EXPECT_EQ(apps[1].icon, std::optional<IconSource>(PathIcon{"/opt/tool.png", true}));
  EXPECT_EQ(std::get<DesktopEntryLaunch>(apps[1].launch), (DesktopEntryLaunch{"run-Multi Tool %U", "Multi Tool", "/opt", true}));
  EXPECT_FALSE(apps[1].comment.has_value());
}

TEST(DescribeLinuxPath, NamesFilesFoldersAndDesktopEntries) {
  files::TempDir dir;
  const fs::path root = dir.path();
  write(root / "notes.txt", "x");
  write(root / ".gitignore", "x");
  write(root / "archive.tar.gz", "x");
  fs::create_directories(root / "site.old");
  write(root / "app.desktop", entry("Editor"));
  write(root / "broken.desktop", "[Desktop Entry]\nType=Link\nName=x\n");
  ::mkfifo((root / "pipe").c_str(), 0600);
  // A file loses its last extension only, a leading dot does not start one, and a folder keeps its
  // whole name. "/" and a path ending in ".." have no final name, so the path itself is shown.
  const std::pair<fs::path, std::string> names[] = {
      {root / "notes.txt", "notes"},         {root / ".gitignore", ".gitignore"}, {root / "archive.tar.gz", "archive.tar"},
      {root / "site.old", "site.old"},       {root / "site.old/", "site.old"},   {"/", "/"},
      {root / "site.old" / "..", (root / "site.old" / "..").string()},
  };
  for (const auto& [path, name] : names) {
    auto target = describe_linux_path(path.string());
    ASSERT_TRUE(target.has_value()) << path;
    EXPECT_EQ(target->name, name) << path;
    // The target keeps the path exactly as given, so "site.old/" keeps its slash although the name
    // drops it.
    EXPECT_EQ(std::get<PathLaunch>(target->launch).target, path.string());
    EXPECT_EQ(target->icon, std::optional<IconSource>(PathIcon{path.string()}));
  }
  // Refused are a relative path, a missing one, a FIFO and one with a NUL inside. The length 2
  // keeps that NUL in the string; the part before it names a real file, so a check that stopped at
  // the NUL would accept it.
  for (const std::string& bad : {std::string("notes.txt"), (root / "missing").string(), (root / "pipe").string(),
                                 (root / "notes.txt").string() + std::string("\0b", 2)})
    EXPECT_EQ(describe_linux_path(bad).error(), ShortcutError::invalid_path(bad));
  auto app = describe_linux_path((root / "app.desktop").string());
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->name, "Editor");
  EXPECT_EQ(std::get<DesktopEntryLaunch>(app->launch).exec, "run-Editor %U");
  // An existing desktop file that cannot be launched has an error kind of its own and is not
  // opened as a plain file instead.
  EXPECT_EQ(describe_linux_path((root / "broken.desktop").string()).error().kind, ShortcutError::Kind::NotLaunchable);
  EXPECT_EQ(describe_linux_special(config::SpecialShortcut::computer).name, "Home");
  EXPECT_EQ(describe_linux_special(config::SpecialShortcut::trash).name, "Trash");
}

}  // namespace
}  // namespace plivor::shortcuts
