/*
 * Checks the Linux autostart entry, a desktop file in the user's autostart folder whose presence
 * is the registration. Paths with awkward characters go through the entry writer and then back
 * through GLib's key file and shell parsers, which has to yield the one original path. Other tests
 * cover the choice of folder, which existing files count as registered, and how a development copy
 * is recognised from marker files above the executable.
 */
#include "app/platform/linux/autostart_xdg.hpp"

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <fstream>

#include "core/files/temp_dir.hpp"

namespace plivor::app::platform::autostart {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What a desktop does with the entry: the key file's string, field codes expanded (only %% here),
// then the shell's word splitting.
std::vector<std::string> launch_argv(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  EXPECT_TRUE(g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, &error));
  // Reading the string undoes the key file's own escaping, so a doubled backslash in the entry is
  // a single one from here on.
  gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, &error);
  g_key_file_free(file);
  EXPECT_NE(exec, nullptr);
  if (exec == nullptr) return {};
  std::string expanded;
  for (const char* c = exec; *c != '\0'; ++c) {
    // Copies the character, and for a percent sign skips the second one, so %% becomes %.
    expanded += *c;
    if (*c == '%') {
      EXPECT_EQ(c[1], '%') << "a field code other than %% in " << exec;
      ++c;
    }
  }
  g_free(exec);
  gchar** argv = nullptr;
  EXPECT_TRUE(g_shell_parse_argv(expanded.c_str(), nullptr, &argv, &error)) << expanded;
  std::vector<std::string> out;
  // argv is still null if parsing failed, so the loop then returns an empty list and the caller's
  // comparison fails.
  for (gchar** a = argv; a && *a; ++a) out.emplace_back(*a);
  g_strfreev(argv);
  return out;
}

TEST(AutostartXdg, FolderRule) {
  // The first argument counts only as an absolute path. Null, empty or relative, it gives way to
  // .config below the home folder, and without a home either there is no folder at all.
  EXPECT_EQ(autostart_folder("/x/cfg", "/home/u").value(), "/x/cfg/autostart");
  EXPECT_EQ(autostart_folder("", "/home/u").value(), "/home/u/.config/autostart");
  EXPECT_EQ(autostart_folder("relative", "/home/u").value(), "/home/u/.config/autostart");
  EXPECT_EQ(autostart_folder(nullptr, "/home/u").value(), "/home/u/.config/autostart");
  EXPECT_FALSE(autostart_folder(nullptr, nullptr));
  EXPECT_FALSE(autostart_folder(nullptr, ""));
}

TEST(AutostartXdg, ExecNamesExactlyTheExecutable) {
  const char* paths[] = {"/usr/bin/plivor", "/opt/my apps/plivor", "/tmp/a\"b/$HOME/100%/plivor",
                         "/tmp/back\\slash/`tick`/plivor", "/tmp/tab\there/new\nline/plivor", "/tmp/%f %u/plivor",
                         "/tmp/Grüße/plivor"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    auto entry = desktop_entry_text(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(launch_argv(*entry), std::vector<std::string>{path});
  }
  // The dollar sign takes two backslashes because two readers each remove a layer: the key file
  // turns \\$ into \$, and the shell rules turn that into $. The percent sign is doubled for the
  // field codes.
  EXPECT_EQ(quote_exec_argument("/a b/$x%"), "\"/a b/\\\\$x%%\"");
  // The byte 0xff cannot occur in UTF-8, so such a path gets no entry text at all.
  EXPECT_FALSE(desktop_entry_text("/tmp/\xff/plivor"));
}

TEST(AutostartXdg, EnableWritesAValidEntryDisableRemovesIt) {
  files::TempDir dir("autostart-xdg");
  const auto folder = dir.path() / "cfg with \"odd\" $name %1" / "autostart";
  // The executable is never created and neither is the folder: registering makes the folder and
  // does not look for the program.
  const std::filesystem::path exe = dir.path() / "bin \"q\" $d %p" / "plivor";
  XdgAutostart backend(folder, exe);
  EXPECT_EQ(backend.is_registered(), false);
  ASSERT_TRUE(backend.set_registered(true));
  EXPECT_EQ(backend.is_registered(), true);
  const std::string text = read(backend.entry_path());
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=plivor\nExec=\"")) << text;
  EXPECT_EQ(launch_argv(text), std::vector<std::string>{exe.string()});
  // Runs the desktop-file-validate tool, which has to be installed: a shell that cannot find it
  // also returns a non-zero code, and the check fails.
  const std::string validate = "desktop-file-validate '" + backend.entry_path().string() + "' >/dev/null 2>&1";
  // The folder name holds no single quote, so the shell sees one argument.
  EXPECT_EQ(std::system(validate.c_str()), 0) << text;
  ASSERT_TRUE(backend.set_registered(false));
  EXPECT_FALSE(std::filesystem::exists(backend.entry_path()));
  EXPECT_EQ(backend.is_registered(), false);
  EXPECT_TRUE(backend.set_registered(false));  // already gone is fine
}

TEST(AutostartXdg, RegisteredOnlyForARegularFileWithoutHidden) {
  files::TempDir dir("autostart-xdg");
  XdgAutostart backend(dir.path(), "/usr/bin/plivor");
  const auto entry = backend.entry_path();
  const std::pair<std::string, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nName=plivor\nExec=plivor\n", true},
      {"[Desktop Entry]\nType=Application\nName=plivor\nExec=plivor\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nName=plivor\nExec=plivor\nHidden=false\n", true},
      {"not a key file", false},
  };
  for (const auto& [content, registered] : cases) {
    // The temporary stream closes at the end of the statement, so the content is on disk before it
    // is read.
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << content;
    EXPECT_EQ(backend.is_registered(), registered) << content;
  }
  std::filesystem::remove(entry);
  std::filesystem::create_directory(entry);
  // Something does exist at the path now, but a folder is not an entry.
  EXPECT_EQ(backend.is_registered(), false);
  // A folder in the entry's place cannot be replaced: enabling fails instead of claiming success.
  std::ofstream(entry / "keep") << "x";
  EXPECT_FALSE(backend.set_registered(true));
}

// A copy run from a build tree or a source checkout is a development copy, at any depth below
// the folder that says so; an installed copy is not, nor one beside a marker that is a folder.
TEST(AutostartXdg, DevelopmentFolderTable) {
  files::TempDir dir;
  const auto root = dir.path();
  auto file = [&](const std::filesystem::path& relative) {
    std::filesystem::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << "x";
  };
  file("clone/CMakeLists.txt");
  file("clone/build/release/CMakeCache.txt");
  file("clone/build/release/app/plivor");
  file("builds/ci/CMakeCache.txt");
  file("builds/ci/app/plivor");
  file("clone/scripts/plivor");
  file("prefix/bin/plivor");
  std::filesystem::create_directories(root / "odd/CMakeCache.txt");
  file("odd/bin/plivor");
  // The nearest marker wins: the first program lies below both clone and clone/build/release, and
  // the build folder is the answer. The script has only the CMakeLists.txt above it, so it yields
  // clone. In odd the marker's name belongs to a folder, which does not count.
  const std::pair<const char*, std::optional<const char*>> rows[] = {
      {"clone/build/release/app/plivor", "clone/build/release"},
      {"builds/ci/app/plivor", "builds/ci"},
      {"clone/scripts/plivor", "clone"},
      {"prefix/bin/plivor", std::nullopt},
      {"odd/bin/plivor", std::nullopt},
  };
  for (const auto& [exe, want] : rows) {
    const auto found = development_folder(root / exe);
    if (want) {
      EXPECT_EQ(found, root / *want) << exe;
    } else {
      EXPECT_EQ(found, std::nullopt) << exe << " -> " << found.value_or("");
    }
  }
  // This test runs from the build tree.
  auto self = running_executable();
  ASSERT_TRUE(self);
  EXPECT_TRUE(development_folder(*self).has_value());
}

TEST(AutostartXdg, RunningExecutableIsThisTest) {
  auto exe = running_executable();
  ASSERT_TRUE(exe);
  // This is the file name of the test program itself, so renaming that target means changing it
  // here.
  EXPECT_EQ(exe->filename(), "autostart_tests");
}

}  // namespace
}  // namespace plivor::app::platform::autostart
