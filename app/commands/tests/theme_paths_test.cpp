/*
 * Tests the path rules behind the theme commands and the writing of a theme copy. expand_user_path
 * resolves what a user typed, resolve_theme_export_dir adds the default folder and an error
 * prefix, and check_theme_file_name accepts only absolute names ending in .json.
 * write_theme_copy_file checks the name, the document and the place, and the tests show that a
 * refusal leaves existing files as they were. The rule about plivor's data folder is tried with
 * direct paths, links and a link swapped while copies are written.
 */
#include "app/commands/theme_paths.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/theme_store/tests/theme_test_support.hpp"

namespace plivor::app::commands {
namespace {

namespace fs = std::filesystem;
using themes::testing::file_text;
using themes::testing::put_file;

// Puts value and error into one string, so a table row can state either one and a failed check
// prints which of them came.
std::string outcome(const std::expected<fs::path, std::string>& result) {
  return result ? "ok " + result->string() : "error " + result.error();
}

// The home directory is derived from the data folder: /home/me/.plivor gives /home/me. "/" and a
// bare ".plivor" have no usable parent, so ~ fails there, while /abs still works because it needs
// no home. The row with a trailing slash matters because parent_path of /home/me/.plivor/ is
// /home/me/.plivor, which would put ~/x inside the data folder.
TEST(ExpandUserPath, TildeTrimAndAbsoluteRules) {
  const fs::path data = "/home/me/.plivor";
  const struct {
    fs::path data_dir;
    const char* text;
    const char* expected;
  } cases[] = {
      {data, "~", "ok /home/me"},
      {data, "  ~/Themes \t", "ok /home/me/Themes"},
      {data, "~/x", "ok /home/me/x"},
      {data, "/srv/themes", "ok /srv/themes"},
      {"/home/me/.plivor/", "~/x", "ok /home/me/x"},
      {data, "~\\x", "error \"~\\x\" is not an absolute path (start it with / or ~/)"},
      {data, " themes ", "error \"themes\" is not an absolute path (start it with / or ~/)"},
      {data, "C:\\x", "error \"C:\\x\" is not an absolute path (start it with / or ~/)"},
      {data, "~x", "error \"~x\" is not an absolute path (start it with / or ~/)"},
      {data, "", "error path is empty"},
      {data, " \n ", "error path is empty"},
      {"/", "~/x", "error cannot resolve the home directory"},
      {".plivor", "~", "error cannot resolve the home directory"},
      {"/", "/abs", "ok /abs"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(expand_user_path(c.data_dir, c.text)), c.expected) << c.text;
}

// A blank setting picks the default under the data folder. An error gets the setting's name in
// front, including the one about the home directory, so the message shows which setting it is
// about.
TEST(ResolveThemeExportDir, DefaultFolderAndPrefixedMessages) {
  const fs::path data = "/home/me/.plivor";
  const struct {
    const char* configured;
    const char* expected;
  } cases[] = {
      {"", "ok /home/me/.plivor/themes/export"},
      {"   ", "ok /home/me/.plivor/themes/export"},
      {" ~/Themes ", "ok /home/me/Themes"},
      {"~", "ok /home/me"},
      {"themes", "error themeExportDir: \"themes\" is not an absolute path (start it with / or ~/)"},
      {"~\\Themes", "error themeExportDir: \"~\\Themes\" is not an absolute path (start it with / or ~/)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(resolve_theme_export_dir(data, c.configured)), c.expected) << c.configured;
  EXPECT_EQ(outcome(resolve_theme_export_dir("/", "~")), "error themeExportDir: cannot resolve the home directory");
}

TEST(CheckThemeFileName, AbsoluteJsonNamesOnly) {
  // An accepted path comes back unchanged, and the case of its extension does not matter.
  for (const char* good : {"/home/me/My Theme.JSON", "/x.json", "/home/me/a.b.Json"})
    EXPECT_EQ(outcome(check_theme_file_name(good)), std::string("ok ") + good);
  // /home/me/.json has no name before the extension, a trailing slash leaves no file name, and a
  // leading blank is not trimmed, so that path is not absolute. Nor is ~ expanded here.
  for (const char* bad : {"~/theme.json", "/home/me/.json", "/home/me/theme.json.bak", "/home/me/theme", "theme.json",
                          " /home/me/theme.json", "/home/me/theme.json/", "/home/me/theme.jsonx", "C:\\x.json", ""})
    EXPECT_EQ(outcome(check_theme_file_name(bad)), "error Choose an absolute filename ending in .json") << bad;
}

// A valid document padded with blanks to exactly `size` bytes.
std::string document_of_size(std::size_t size) {
  std::string text = R"({"--pv-accent": "#112233"})";
  // The document is 26 bytes, so size 100 adds 74 blanks. A size below 26 would wrap the unsigned
  // subtraction and make append throw. Blanks after the closing brace are still valid JSON.
  text.append(size - text.size(), ' ');
  return text;
}

TEST(WriteThemeCopyFile, WritesTheTextReceivedAndRefusesInOrder) {
  files::TempDir dir("plivor-theme-copy");
  const fs::path target = dir.path() / "copy.json";
  const fs::path data = dir.path() / ".plivor";

  // The limit is inclusive: exactly theme_copy_max_bytes is written, and one byte more is refused
  // in the table below.
  const std::string limit = document_of_size(theme_copy_max_bytes);
  ASSERT_TRUE(write_theme_copy_file(data, target.string(), limit).has_value());
  EXPECT_EQ(file_text(target), limit);

  // Settings without any -- variable are enough for a theme document. The final newline must
  // survive, which shows that the text is stored as received and not serialized again.
  const std::string settings_only = "{\"settings\": {\"layout.position\": \"bottom\"}}\n";
  ASSERT_TRUE(write_theme_copy_file(data, target.string(), settings_only).has_value());
  EXPECT_EQ(file_text(target), settings_only);

  // Where a row breaks two rules, the expected message tells which check comes first: the name,
  // then the size, then the parsing.
  const struct {
    std::string path;
    std::string document;
    const char* expected;
  } refused[] = {
      {target.string(), document_of_size(theme_copy_max_bytes + 1), "invalid theme document: theme exceeds the size limit"},
      // Too large is refused before parsing: this text is not even JSON.
      {target.string(), std::string(theme_copy_max_bytes + 1, '['), "invalid theme document: theme exceeds the size limit"},
      {target.string(), "{}", "invalid theme document: not a theme document"},
      {target.string(), R"({"meta": {"name": "x"}})", "invalid theme document: not a theme document"},
      // The name is checked before the document is looked at.
      {"~/x.json", "{}", "Choose an absolute filename ending in .json"},
      {"/home/me/x.json.bak", "{\"--pv-accent\": \"#fff\"}", "Choose an absolute filename ending in .json"},
  };
  for (const auto& c : refused) {
    auto written = write_theme_copy_file(data, c.path, c.document);
    ASSERT_FALSE(written.has_value()) << c.expected;
    EXPECT_EQ(written.error(), c.expected);
  }
  // Only the prefix is fixed here; the detail of the parse failure that follows it is left open.
  auto not_json = write_theme_copy_file(data, target.string(), "{\"--pv-accent\": ");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_TRUE(not_json.error().starts_with("invalid theme document: ")) << not_json.error();
  // Nothing refused touched the last good copy.
  EXPECT_EQ(file_text(target), settings_only);
}

TEST(WriteThemeCopyFile, FailedWriteNamesTheActionAndPath) {
  files::TempDir dir("plivor-theme-copy");
  put_file(dir.path() / "file", "x");  // a regular file where a folder is expected
  // A file in the place of a folder fails with ENOTDIR even for a privileged user, which a folder
  // without write permission might not.
  const fs::path target = dir.path() / "file" / "copy.json";
  auto written = write_theme_copy_file(dir.path() / ".plivor", target.string(), R"({"--pv-accent": "#112233"})");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "cannot save theme copy; choose a writable location and retry " + target.string() +
                                 ": " + std::error_code(ENOTDIR, std::system_category()).message());
}

// plivor's own files are never a theme copy's target, however the path reaches them; its themes
// folder and places that only look alike are.
TEST(WriteThemeCopyFile, StaysOutOfTheDataFolderButItsThemes) {
  files::TempDir dir("plivor-theme-copy");
  const fs::path data = dir.path() / ".plivor";
  const std::string config = R"({"theme": "default"})";
  for (const char* name : {"config.json", "legal.json", "store/installed.json", "plugins/clock/plivor.json"})
    put_file(data / name, config);
  fs::create_directories(data / "themes" / "export");
  fs::create_directories(dir.path() / "elsewhere");
  // These two links reach the data folder from outside, one to the folder itself and one to a
  // folder inside it, so comparing path texts alone would let both through.
  fs::create_symlink(data, dir.path() / "link-to-data");
  fs::create_symlink(data / "plugins", dir.path() / "elsewhere" / "plugins");
  const std::string doc = R"({"--pv-accent": "#ff0000"})";
  // The message names the data folder as it was passed in, not the target or a resolved link, so
  // one text serves every refused row.
  const std::string refusal = "A theme copy cannot go into plivor's data folder " + data.string() +
                              " (only into its themes folder); choose another location";
  // themes/../config.json starts with the exempt folder but leaves it again. .plivor2 begins with
  // the same letters as .plivor yet is a sibling, so a plain text prefix test would refuse it.
  const struct {
    fs::path target;
    bool written;
  } cases[] = {
      {data / "config.json", false},
      {data / "legal.json", false},
      {data / "store" / "installed.json", false},
      {data / "plugins" / "clock" / "plivor.json", false},
      {data / "new.json", false},
      {data / "themes" / ".." / "config.json", false},
      {dir.path() / "link-to-data" / "config.json", false},
      {dir.path() / "elsewhere" / "plugins" / "clock" / "plivor.json", false},
      {data / "themes" / "mine.json", true},
      {data / "themes" / "export" / "mine.json", true},
      {dir.path() / ".plivor2" / "mine.json", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    // Parents are made first, so a missing folder cannot be the cause of a failed write.
    fs::create_directories(c.target.parent_path());
    auto written = write_theme_copy_file(data, c.target.string(), doc);
    EXPECT_EQ(written.has_value(), c.written);
    if (!written) {
      EXPECT_EQ(written.error(), refusal);
    }
  }
  // The error alone is not enough: the files must also still hold their first content, including
  // those reached through links.
  for (const char* name : {"config.json", "legal.json", "store/installed.json", "plugins/clock/plivor.json"})
    EXPECT_EQ(file_text(data / name), config) << name;
  EXPECT_EQ(file_text(data / "themes" / "export" / "mine.json"), doc);
}

// A themes folder that is a link into the data folder opens no way into it: the exemption is the
// themes folder itself, not wherever a link of that name points.
TEST(WriteThemeCopyFile, AThemesLinkIntoTheDataFolderIsNoWayIn) {
  files::TempDir dir("plivor-theme-copy");
  const fs::path data = dir.path() / ".plivor";
  const std::string config = R"({"theme": "default"})";
  put_file(data / "config.json", config);
  // This folder exists so that themes/inner/x.json has a real parent and is refused for its place,
  // not for a missing folder.
  fs::create_directories(data / "inner");
  // With themes pointing at its own parent, themes/config.json is the data folder's config.json
  // under another name.
  fs::create_symlink(data, data / "themes");
  const std::string doc = R"({"--pv-accent": "#ff0000"})";
  for (const fs::path& target : {data / "themes" / "config.json", data / "config.json", data / "themes" / "inner" / "x.json"}) {
    SCOPED_TRACE(target.string());
    EXPECT_FALSE(check_outside_data_folder(data, target).has_value());
    EXPECT_FALSE(write_theme_copy_file(data, target.string(), doc).has_value());
  }
  EXPECT_EQ(file_text(data / "config.json"), config);
  EXPECT_FALSE(fs::exists(data / "inner" / "x.json"));
}

// A folder on the target's path swapped for a link into the data folder while copies are written:
// every write lands where the rule allows, never in the data folder.
TEST(WriteThemeCopyFile, AFolderSwappedForALinkDuringTheWriteLeadsNowhereElse) {
  files::TempDir dir("plivor-theme-copy");
  const fs::path data = dir.path() / ".plivor";
  fs::create_directories(data);
  const fs::path out = dir.path() / "out";
  const fs::path real = dir.path() / "out-real";
  fs::create_directories(real);
  // The link starts at the harmless folder, so the path exists from the first copy on.
  fs::create_directory_symlink(real, out);
  std::atomic<bool> done{false};
  // Swaps the link "out" between the harmless folder and the data folder, atomically by rename.
  std::thread swapper([&] {
    const fs::path swap = dir.path() / "swap";
    for (bool bad = true; !done; bad = !bad) {
      // Errors are collected and ignored, because an exception leaving a thread would end the
      // process. The remove clears a link left by a failed rename, since creating a link over an
      // existing name fails.
      std::error_code ec;
      fs::remove(swap, ec);
      fs::create_directory_symlink(bad ? data : real, swap, ec);
      // Removing and recreating the link instead would leave moments without it, and copies could
      // then fail for that reason alone.
      fs::rename(swap, out, ec);
    }
  });
  const std::string doc = R"({"--pv-accent": "#00ff00"})";
  int written = 0;
  // How many copies succeed depends on timing, so the count is only printed on failure, not
  // checked.
  for (int i = 0; i < 400; ++i) written += write_theme_copy_file(data, (out / "config.json").string(), doc).has_value() ? 1 : 0;
  // Must come before the join, as the swapper loops until it sees this.
  done = true;
  swapper.join();
  // The test itself puts no config.json into the data folder, so finding one would mean that a
  // write followed the swapped link.
  EXPECT_FALSE(fs::exists(data / "config.json")) << written << " of 400 copies written";
}

}  // namespace
}  // namespace plivor::app::commands
