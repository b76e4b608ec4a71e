/*
 * Checks how installed font families are found: which folders are searched, which file names
 * count, how faces merge into families and what a scan of real folders returns. The pure steps are
 * tested with tables, and the scan runs over a temporary tree built from DejaVu files, links and
 * files it must skip. Fontconfig's command-line tools serve as the independent reference, so their
 * output is parsed and lower-cased into the same form as the inventory before comparing.
 */
#include "core/fonts/system_font_inventory.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "core/files/temp_dir.hpp"
#include "core/fonts/family_names.hpp"

namespace plivor::fonts {
namespace {

namespace fs = std::filesystem;

const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";

// Returns what the command prints. A command that cannot start gives an empty string and the exit
// status is dropped, so callers assert that they got something.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Quotes for the shell; the path must not contain a single quote itself.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Keeps empty fields, including one after a final separator: "a," gives "a" and "", and an empty
// input gives one empty string. Callers skip the empty ones.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start <= s.size();) {
    std::size_t end = s.find(sep, start);
    if (end == std::string_view::npos) end = s.size();
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Lower-cased family -> fixed pitch, from fc-scan over the files (families in every language).
std::map<std::string, bool> fc_scan(const std::vector<fs::path>& files) {
  // The doubled backslashes leave \t and \n for fc-scan to expand in its format string.
  std::string command = "fc-scan --format '%{family}\\t%{spacing}\\n'";
  for (const auto& f : files) command += " " + quoted(f);
  std::map<std::string, bool> out;
  for (const std::string& line : split(run(command + " 2>/dev/null"), '\n')) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // 100 is Fontconfig's value for monospaced; a font without the property prints nothing here.
    const bool mono = line.substr(tab + 1) == "100";
    for (const std::string& family : split(line.substr(0, tab), ',')) {
      if (family.empty()) continue;
      auto [it, added] = out.try_emplace(lower_case_full(family), mono);
      // One fixed-pitch face is enough to mark the whole family, whatever order the faces come in.
      if (!added) it->second = it->second || mono;
    }
  }
  return out;
}

std::map<std::string, bool> keyed(const SystemFontInventory& inventory) {
  std::map<std::string, bool> out;
  for (const auto& entry : inventory) out.emplace(lower_case_full(entry.family), entry.monospaced);
  return out;
}

TEST(CollectFontFamilies, MergesFacesByLowerCasedName) {
  // Names are trimmed, and blank ones are dropped. A face with names in two languages yields two
  // entries, while names that differ only in case yield one. CASCADIA CODE arrives with false
  // after Cascadia Code with true, and must not clear the flag.
  const std::vector<ScannedFace> faces = {
      {{"Arial"}, false},
      {{"Arial"}, false},  // bold
      {{"arial"}, false},  // italic, another spelling
      {{"Cascadia Code"}, true},
      {{"CASCADIA CODE"}, false},
      {{" Segoe UI "}, false},
      {{"MS Gothic", "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"}, true},  // two languages
      {{"Noto Sans", "NOTO SANS"}, false},
      {{"  ", ""}, true},  // nothing but blanks
      {{"\xC3\x89vian"}, false},
      {{"Bahnschrift"}, false},
      {{"Zapf"}, false},
      {{"Noto"}, false},
      {{"Cambria"}, false},
  };
  // Ordered by bytes: the name starting with 0xC3 follows Zapf, and the full-width one starting
  // with 0xEF comes last.
  const SystemFontInventory expected = {
      {"Arial", false},       {"Bahnschrift", false}, {"Cambria", false},
      {"Cascadia Code", true}, {"MS Gothic", true},    {"Noto", false},
      {"Noto Sans", false},   {"Segoe UI", false},    {"Zapf", false},
      {"\xC3\x89vian", false},
      {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", true},
  };
  EXPECT_EQ(collect_font_families(faces), expected);
}

TEST(CollectFontFamilies, KeepsTheFirstSpelling) {
  // The spelling comes from the first face but the flag from the second, so merging updates the
  // entry already stored.
  const std::vector<ScannedFace> faces = {{{"CASCADIA CODE"}, false}, {{"Cascadia Code"}, true}};
  EXPECT_EQ(collect_font_families(faces), (SystemFontInventory{{"CASCADIA CODE", true}}));
}

TEST(FontFolders, FollowTheDesktopVariables) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::vector<std::string> folders;
  };
  // An unset or empty XDG_DATA_DIRS means the two default folders, and its relative or empty
  // entries are skipped. A relative XDG_DATA_HOME gives way to .local/share under HOME. Without
  // HOME, or with one that is not valid UTF-8, both user folders are left out, even when
  // XDG_DATA_HOME is absolute.
  const Case cases[] = {
      {{}, {"/usr/local/share/fonts", "/usr/share/fonts"}},
      {{{"HOME", "/h"}}, {"/usr/local/share/fonts", "/usr/share/fonts", "/h/.local/share/fonts", "/h/.fonts"}},
      {{{"XDG_DATA_DIRS", ""}, {"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}},
       {"/usr/local/share/fonts", "/usr/share/fonts", "/h/.local/share/fonts", "/h/.fonts"}},
      {{{"XDG_DATA_DIRS", "/a:rel::/b/"}, {"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}},
       {"/a/fonts", "/b/fonts", "/d/fonts", "/h/.fonts"}},
      {{{"XDG_DATA_DIRS", "/a"}, {"HOME", "/h\xFF"}, {"XDG_DATA_HOME", "/d"}}, {"/a/fonts"}},
      {{{"XDG_DATA_DIRS", "/a"}, {"XDG_DATA_HOME", "/d"}}, {"/a/fonts"}},
  };
  for (const Case& c : cases) {
    // Behaves like getenv: nullptr for an unset variable, which differs from an empty one. The
    // pointer refers into c.env and lives as long as the case.
    const auto folders = font_folders([&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    std::vector<std::string> texts;
    // Both sides are normalized, so a doubled slash from an entry such as /b/ makes no difference.
    for (const auto& f : folders) texts.push_back(f.lexically_normal().string());
    std::vector<std::string> expected;
    for (const auto& f : c.folders) expected.push_back(fs::path(f).lexically_normal().string());
    EXPECT_EQ(texts, expected);
  }
}

TEST(IsFontFileName, TakesOneCaseOfTheFourExtensions) {
  // The extension must be wholly lower-case or wholly upper-case. The bare name .ttf counts too,
  // although std::filesystem sees no extension in it.
  for (const char* yes : {"a.ttf", "a.TTF", "b.ttc", "c.OTF", "d.otc", "x.y.ttf", ".ttf"}) EXPECT_TRUE(is_font_file_name(yes)) << yes;
  for (const char* no : {"Arial.Ttf", "a.tTF", "a.ttf.bak", "ttf", "a.woff2", "a.pfb", "a."}) EXPECT_FALSE(is_font_file_name(no)) << no;
}

class FixtureFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(dejavu / "DejaVuSans.ttf")) << "fonts-dejavu-core is not installed";
    const fs::path a = root() / "a";
    fs::create_directories(a / "deep");
    fs::copy_file(dejavu / "DejaVuSans.ttf", a / "sans.ttf");
    fs::copy_file(dejavu / "DejaVuSansMono.ttf", a / "deep" / "Mono.TTF");
    fs::copy_file(dejavu / "DejaVuSerif.ttf", a / "serif.Ttf");  // mixed case: never read
    std::ofstream(a / "broken.ttf") << "not a font at all";
    std::ofstream(a / "notes.txt") << "DejaVu";
    // Opening a pipe for reading blocks until a writer appears, so a scan that opened it because
    // of its name would hang the test.
    ASSERT_EQ(::mkfifo((a / "pipe.otf").c_str(), 0600), 0);
    // Forms a cycle, so a scan that follows links has to remember the folders it has visited.
    fs::create_directory_symlink("..", a / "deep" / "loop");  // back to a
    fs::create_directory_symlink(a, root() / "b");            // a again, through a link
    fs::create_symlink(dejavu / "DejaVuSans-Bold.ttf", root() / "bold-link.ttf");
  }
  const fs::path& root() const { return dir_.path(); }
  files::TempDir dir_{"plivor-fonts"};
};

TEST_F(FixtureFolders, EqualsFcScanOfTheFilesItMustRead) {
  const std::vector<fs::path> folders = {root()};
  const SystemFontInventory inventory = scan_font_folders(folders);
  // Only these files should be read: the serif copy has a mixed-case extension, and the broken
  // file, the text file and the pipe add nothing.
  const auto expected = fc_scan({root() / "a" / "sans.ttf", root() / "a" / "deep" / "Mono.TTF", root() / "bold-link.ttf"});
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(keyed(inventory), expected);
  // Three readable files give two entries, because the bold face reached through the link shares
  // the family DejaVu Sans.
  EXPECT_EQ(inventory, (SystemFontInventory{{"DejaVu Sans", false}, {"DejaVu Sans Mono", true}}));
}

TEST_F(FixtureFolders, ReadsAFolderReachedTwiceOnce) {
  // Both spellings of the same folder, and the loop inside it, end in one reading of each file.
  const std::vector<fs::path> folders = {root() / "b", root() / "a", root() / "missing"};
  EXPECT_EQ(scan_font_folders(folders), (SystemFontInventory{{"DejaVu Sans", false}, {"DejaVu Sans Mono", true}}));
}

TEST(SystemFonts, MatchFontconfigOnThisMachine) {
  const char* home = std::getenv("HOME");
  // Hides every variable except HOME, so the default folders are searched whatever the desktop
  // session sets.
  const auto folders = font_folders([&](const char* name) -> const char* {
    return std::string_view(name) == "HOME" ? home : nullptr;
  });
  const SystemFontInventory inventory = scan_font_folders(folders);
  std::set<std::string> ours;
  for (const auto& entry : inventory) ours.insert(lower_case_full(entry.family));

  std::set<std::string> listed;
  for (const std::string& line : split(run("fc-list --format '%{file}\\t%{family}\\n'"), '\n')) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const fs::path file = line.substr(0, tab);
    bool under = false;
    // The added slash keeps a sibling such as /usr/share/fonts-extra from counting as part of
    // /usr/share/fonts.
    for (const auto& folder : folders) under = under || file.string().starts_with(folder.string() + "/");
    // Fontconfig also lists fonts from other folders and in other formats, which the scan does not
    // read, so they are dropped before comparing.
    if (!under || !is_font_file_name(file.filename().string())) continue;
    for (const std::string& family : split(line.substr(tab + 1), ',')) {
      if (!family.empty()) listed.insert(lower_case_full(family));
    }
  }
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(ours, listed);

  // Index 0 asks for the first name only, and the format has no line break, so the output can be
  // compared as it is.
  std::string mono = run("fc-match --format '%{family[0]}' monospace");
  ASSERT_FALSE(mono.empty());
  const auto it = std::find_if(inventory.begin(), inventory.end(),
                               [&](const auto& e) { return lower_case_full(e.family) == lower_case_full(mono); });
  ASSERT_NE(it, inventory.end()) << mono;
  EXPECT_TRUE(it->monospaced) << mono;
}

TEST(SystemFonts, InventoryIsBuiltOnce) {
  // Equal addresses show that the second call returned the same object, not a rebuilt copy.
  const SystemFontInventory& first = system_font_inventory();
  EXPECT_EQ(&first, &system_font_inventory());
}

}  // namespace
}  // namespace plivor::fonts
