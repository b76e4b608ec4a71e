/*
 * Tests how stored entries become what the user interface shows: a label, a list of icon
 * candidates and the separator flag. The scripted platform answers native icons by the debug text
 * of their source and records each question, which lets the tests see when the service's memo
 * answered in its place. Web page icons come from files in a temporary cache directory, followed
 * by addresses on the site itself. The last tests run the full path from a configuration section
 * to the JSON snapshot.
 */
#include "core/shortcuts/shortcut_views.hpp"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "core/files/read_file.hpp"
#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"
#include "core/shortcuts/icon_file.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::shortcuts {
namespace {

namespace fs = std::filesystem;

// A platform whose icons are scripted per debug form and whose calls are counted.
class IconPlatform final : public ShortcutPlatform {
 public:
  std::vector<InstalledApp> apps;
  std::vector<std::string> existing;
  std::map<std::string, std::expected<std::optional<std::string>, ShortcutError>> icons;
  // Mutable because native_icon() is const in the interface but still has to record its calls.
  mutable std::vector<std::string> asked;

  std::expected<std::vector<InstalledApp>, ShortcutError> scan_apps() const override { return apps; }
  std::expected<ShortcutTarget, ShortcutError> describe_path(const std::string& path) const override {
    // Only an exact text match exists here. "/home/u/report.final.txt" is labelled "described
    // report.final.txt", a prefix that shows the label came from the platform and not from the
    // path.
    for (const auto& p : existing) {
      if (p == path) return ShortcutTarget{"described " + path.substr(path.rfind('/') + 1), PathLaunch{path, path}, PathIcon{path}};
    }
    return std::unexpected(ShortcutError::invalid_path(path));
  }
  std::expected<std::optional<std::string>, ShortcutError> native_icon(const IconSource& source) const override {
    const std::string key = icon_source_debug(source);
    // Recorded before the lookup, so questions that end in an error or in no icon are counted too.
    asked.push_back(key);
    const auto it = icons.find(key);
    // A source that is not scripted answers success without an icon. That is a different case from
    // an error, which the service logs as a warning.
    return it == icons.end() ? std::optional<std::string>() : it->second;
  }
  std::expected<void, ShortcutError> open(const LaunchData&) const override { return {}; }
  ShortcutTarget describe_special(config::SpecialShortcut kind) const override {
    return ShortcutTarget{kind == config::SpecialShortcut::computer ? "Home" : "Trash", SpecialLaunch{kind}, SpecialIcon{kind}};
  }
  std::expected<void, ShortcutError> open_url(const std::string&) const override { return {}; }
};

InstalledApp notes_app() {
  return InstalledApp{"Notes", AppSource::desktop_id("notes.desktop"), std::nullopt,
                      DesktopEntryLaunch{"notes", "Notes", std::nullopt, false}, ThemeIcon{{"plivor-fixture"}}};
}

// Member order matters: the service is built from the directory and the platform, so both must be
// declared before it. The temporary directory also outlives the service, since members are
// destroyed in reverse order.
struct Views {
  files::TempDir dir;
  std::shared_ptr<IconPlatform> platform = std::make_shared<IconPlatform>();
  ShortcutService service{platform, dir.path() / "icons"};

  Views() {
    // "Bare" has no icon source at all, so its view must have an empty icon list without a
    // question to the platform.
    platform->apps = {notes_app(), InstalledApp{"Bare", AppSource::desktop_id("bare.desktop"), std::nullopt,
                                                DesktopEntryLaunch{"bare", "Bare", std::nullopt, false}, std::nullopt}};
    platform->existing = {"/home/u/report.final.txt"};
    platform->icons["Theme([\"plivor-fixture\"])"] = std::optional<std::string>("data:image/png;base64,Tk9URVM=");
    platform->icons["Path(\"/home/u/report.final.txt\")"] = std::optional<std::string>("data:image/png;base64,VFhU");
    platform->icons["Special(Computer)"] = std::optional<std::string>("data:image/png;base64,SE9NRQ==");
    // The one scripted failure, and so the only source that can cause a warning in these tests.
    platform->icons["Special(Trash)"] = std::unexpected(ShortcutError::io("extract a shortcut icon", "broken"));
  }
};

ShortcutEntry entry(std::string id) {
  ShortcutEntry e;
  e.id = std::move(id);
  return e;
}

// Builds a complete entry in one expression, which allows entries to be written inside a braced
// list. The callable gets the entry by reference and sets its source fields.
template <class Set>
ShortcutEntry with_id(std::string id, Set set) {
  ShortcutEntry e = entry(std::move(id));
  set(e);
  return e;
}

TEST(ShortcutViews, LabelsAndIconsByTheKindOfEntry) {
  Views v;
  fs::create_directories(v.service.icon_cache_dir());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any view reads it. The three bytes "GIF" become "R0lG" in base64.
  std::ofstream(v.service.icon_cache_dir() / "cached.example.gif", std::ios::binary) << "GIF";
  // One byte over the cap, the smallest size that must not be inlined. The view then lists only
  // the site's addresses.
  std::ofstream(v.service.icon_cache_dir() / "big.example.png", std::ios::binary) << std::string(icon_inline_cap + 1, 'x');

  struct Case {
    std::string what;
    ShortcutEntry entry;
    std::string label;
    std::vector<std::string> icons;
    std::optional<std::string> desktop_id;
    bool separator;
  };
  auto with = [](ShortcutEntry e, auto set) {
    set(e);
    return e;
  };
  const std::string fav = "/favicon.ico", apple = "/apple-touch-icon.png";
  const std::vector<Case> cases{
      {"app by name", with(entry("a"), [](auto& e) { e.desktop_id = "notes.desktop"; }), "Notes",
       {"data:image/png;base64,Tk9URVM="}, "notes.desktop", false},
      {"app with a stored empty label", with(entry("b"), [](auto& e) { e.desktop_id = "notes.desktop"; e.label = ""; }), "",
       {"data:image/png;base64,Tk9URVM="}, "notes.desktop", false},
      {"app without an icon source", with(entry("c"), [](auto& e) { e.desktop_id = "bare.desktop"; }), "Bare", {},
       "bare.desktop", false},
      {"unknown app ending .desktop", with(entry("d"), [](auto& e) { e.desktop_id = "gone.desktop"; }), "gone", {},
       "gone.desktop", false},
      {"unknown app without the suffix", with(entry("sc-e"), [](auto& e) { e.desktop_id = "gone.DESKTOP"; }), "sc-e", {},
       "gone.DESKTOP", false},
      {"path", with(entry("f"), [](auto& e) { e.path = "/home/u/report.final.txt"; }), "described report.final.txt",
       {"data:image/png;base64,VFhU"}, std::nullopt, false},
      {"path that is gone", with(entry("g"), [](auto& e) { e.path = "/gone/old.folder/"; }), "old", {}, std::nullopt, false},
      {"special", with(entry("h"), [](auto& e) { e.special = SpecialShortcut::computer; }), "Home",
       {"data:image/png;base64,SE9NRQ=="}, std::nullopt, false},
      {"special whose icon fails", with(entry("i"), [](auto& e) { e.special = SpecialShortcut::trash; }), "Trash", {},
       std::nullopt, false},
      {"separator with a label", with(entry("j"), [](auto& e) { e.separator = true; e.label = "x"; }), "", {}, std::nullopt,
       true},
      {"separator with a url", with(entry("k"), [](auto& e) { e.separator = true; e.url = "https://a.example/"; }), "k", {},
       std::nullopt, false},
      {"two sources", with(entry("l"), [](auto& e) { e.desktop_id = "notes.desktop"; e.path = "/x/y.z"; }), "notes", {},
       "notes.desktop", false},
      {"no source", entry("m"), "m", {}, std::nullopt, false},
      {"web page", with(entry("n"), [](auto& e) { e.url = "http://WWW.Plain.example:81/p"; }), "plain.example:81",
       {"https://www.plain.example:81" + apple, "https://www.plain.example:81" + fav}, std::nullopt, false},
      {"web page www. only", with(entry("o"), [](auto& e) { e.url = "https://www./"; }), "", {"https://www." + apple, "https://www." + fav},
       std::nullopt, false},
      {"cached web page", with(entry("p"), [](auto& e) { e.url = "https://Cached.example/"; e.label = "Mine"; }), "Mine",
       {"data:image/gif;base64,R0lG", "https://cached.example" + apple, "https://cached.example" + fav}, std::nullopt, false},
      {"cached icon over the cap", with(entry("q"), [](auto& e) { e.url = "https://big.example/"; }), "big.example",
       {"https://big.example" + apple, "https://big.example" + fav}, std::nullopt, false},
  };
  std::vector<ShortcutEntry> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  // The capture has to be in place before the views are built, since the warning is logged during
  // that call.
  logging::ScopedCapture capture;
  const auto views = list_pinned_shortcuts(v.service, entries);
  // One view per entry in the same order, even for entries with no usable source. The loop below
  // indexes both lists and depends on this.
  ASSERT_EQ(views.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(views[i].id, c.entry.id) << c.what;
    EXPECT_EQ(views[i].label, c.label) << c.what;
    EXPECT_EQ(views[i].icons, c.icons) << c.what;
    EXPECT_EQ(views[i].desktop_id, c.desktop_id) << c.what;
    EXPECT_EQ(views[i].separator, c.separator) << c.what;
  }
  // The app's icon was asked once although two entries show it.
  EXPECT_EQ(std::count(v.platform->asked.begin(), v.platform->asked.end(), "Theme([\"plivor-fixture\"])"), 1);
  const auto warned = capture.find(service_log_target, "shortcut icon extraction failed; using the initial-letter tile");
  // Only the trash icon warns. An app without an icon source, a path that is gone and an oversized
  // cache file are ordinary cases and stay silent.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(*warned[0].field("icon"), "Special(Trash)");
  EXPECT_EQ(*warned[0].field("error"), "cannot extract a shortcut icon: broken");
}

TEST(ShortcutViews, TheMemoAnswersASourceOnceAFailureIncluded) {
  Views v;
  logging::ScopedCapture capture;
  const IconSource trash = SpecialIcon{SpecialShortcut::trash};
  EXPECT_FALSE(resolve_shortcut_icon(v.service, trash).has_value());
  // The failure is remembered like an answer: the second call fails again, but neither asks the
  // platform nor logs another warning.
  EXPECT_FALSE(resolve_shortcut_icon(v.service, trash).has_value());
  EXPECT_EQ(capture.find(service_log_target, "shortcut icon extraction failed; using the initial-letter tile").size(), 1u);
  // Paths are equal by components; case counts.
  v.platform->icons["Path(\"/a/b\")"] = std::optional<std::string>("data:x");
  EXPECT_EQ(resolve_shortcut_icon(v.service, PathIcon{"/a/b"}), "data:x");
  // Backslashes, doubled slashes, "." and the trailing slash vanish in the comparison, so this is
  // "/a/b" again. The platform has no script for this spelling, so the value can only come from
  // the memo.
  EXPECT_EQ(resolve_shortcut_icon(v.service, PathIcon{"\\a//./b/"}), "data:x");
  EXPECT_FALSE(resolve_shortcut_icon(v.service, PathIcon{"/A/b"}).has_value());
  // The file as its own image is another source: asked again.
  EXPECT_EQ(resolve_shortcut_icon(v.service, PathIcon{"/a/b", true}), "data:x");
  // A theme source with no icon is remembered too, without a warning.
  EXPECT_FALSE(resolve_shortcut_icon(v.service, ThemeIcon{{"none"}}).has_value());
  EXPECT_FALSE(resolve_shortcut_icon(v.service, ThemeIcon{{"none"}}).has_value());
  // Eight calls lead to five questions. The repeated trash source, the other spelling of "/a/b"
  // and the repeated theme source were answered from the memo.
  EXPECT_EQ(v.platform->asked, (std::vector<std::string>{"Special(Trash)", "Path(\"/a/b\")", "Path(\"/A/b\")",
                                                          "Path(\"/a/b\")", "Theme([\"none\"])"}));
  EXPECT_EQ(capture.events().size(), 1u);
  // One entry for each question, whether it ended in an icon, in none or in an error.
  EXPECT_EQ(v.service.icon_memo().size(), 5u);
}

TEST(ShortcutViews, TheSnapshotMatchesItsFixtureByteForByte) {
  Views v;
  fs::create_directories(v.service.icon_cache_dir());
  // The file name corresponds to the third entry's address: user part and path dropped, the host
  // in lower case, and the colon before the port replaced by an underscore.
  std::ofstream(v.service.icon_cache_dir() / "www.a-b_c_8080.png", std::ios::binary) << "PNG";
  config::ShortcutsConfig section;
  section.labels = config::LabelMode::right;
  section.icon_size = 28;
  section.label_size = 12;
  // One entry of each kind: app, separator, web page, special target and a path that is gone but
  // has a stored label. Changing an entry or its order also changes the expected fixture.
  section.pinned = {with_id("sc-5bacfdeb", [](auto& e) { e.desktop_id = "notes.desktop"; }),
                    with_id("sc-separator-1-2-3", [](auto& e) { e.separator = true; }),
                    with_id("sc-0a0b0c0d", [](auto& e) { e.url = "https://user@WWW.A-b_C:8080/x"; }),
                    with_id("sc-27887f5f", [](auto& e) { e.special = SpecialShortcut::computer; }),
                    with_id("sc-1", [](auto& e) { e.path = "/gone/Report.v2.txt"; e.label = "Report"; })};
  std::string text;
  // Building and serializing are separate steps. Building returns a snapshot directly, while
  // serializing can fail, so only its result is checked.
  ASSERT_TRUE(serialize_shortcuts_snapshot(build_shortcuts_snapshot(v.service, section), text).has_value());
  const fs::path fixture = fs::path(plivor::source_dir()) / "core/shortcuts/tests/fixtures/shortcuts_snapshot.json";
  auto expected = files::read_file(fixture);
  ASSERT_TRUE(expected.has_value());
  // The fixture ends with a newline for editors.
  EXPECT_EQ(text + "\n", *expected);
}

TEST(ShortcutViews, AnEmptyListGivesEmptyArrays) {
  Views v;
  std::string text;
  // The sizes and the label mode come from the defaults of the configuration section here, so the
  // expected text also fixes those defaults: hidden labels, 24 and 12.
  ASSERT_TRUE(serialize_shortcuts_snapshot(build_shortcuts_snapshot(v.service, config::ShortcutsConfig{}), text).has_value());
  EXPECT_EQ(text, R"({"pinned":[],"labels":"hidden","iconSize":24,"labelSize":12,"entries":[]})");
}

}  // namespace
}  // namespace plivor::shortcuts
