/*
 * Tests ShortcutService against a scripted platform that counts scans and records what it was
 * asked to open. The service scans the installed applications once and answers searches and
 * lookups from that list. Building a pin turns a request into an entry with an id, and launching
 * resolves an entry's single source before handing it to the platform. Both refuse a bad source
 * with a ShortcutError.
 */
#include "core/shortcuts/shortcut_service.hpp"

#include <gtest/gtest.h>

#include "core/shortcuts/tests/fake_platform.hpp"

namespace plivor::shortcuts {
namespace {

using testing::app;
using testing::FakePlatform;

// The platform must stay declared before the service, because members are initialised in
// declaration order and the service is built from it. Tests change the script and read the records
// through the shared pointer they keep.
struct Service {
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  ShortcutService service{platform, "/icons"};
};

std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) out.push_back(a.name);
  return out;
}

TEST(ShortcutService, SortsByLowerCaseNameThenSourceAndScansOnce) {
  Service s;
  // The two "Note Keeper" entries are listed with nk2 before nk1, so only the second sort key can
  // put nk1 first.
  s.platform->apps = {app("Zeta", AppSource::desktop_id("z.desktop")), app("alpha", AppSource::desktop_id("a.desktop")),
                      app("Note Keeper", AppSource::desktop_id("nk2.desktop")), app("Beta", AppSource::desktop_id("b.desktop")),
                      app("Note Keeper", AppSource::desktop_id("nk1.desktop")), app("Ärger", AppSource::desktop_id("u.desktop"))};
  auto all = s.service.search_installed_apps("   ");
  ASSERT_TRUE(all.has_value());
  // "Ärger" comes after "Zeta" because the order is not that of a language: the UTF-8 form of "ä"
  // starts with a byte above every ASCII letter.
  EXPECT_EQ(names(*all), (std::vector<std::string>{"alpha", "Beta", "Note Keeper", "Note Keeper", "Zeta", "Ärger"}));
  EXPECT_EQ((*all)[2].source.text, "nk1.desktop");
  ASSERT_TRUE(s.service.search_installed_apps("").has_value());
  // Two searches cost one scan, the second being answered from the kept list.
  EXPECT_EQ(s.platform->scans, 1);
}

TEST(ShortcutService, SearchesTrimmedLowerCasedNamesAndComments) {
  Service s;
  s.platform->apps = {app("Note Keeper", AppSource::desktop_id("keeper.desktop")),
                      app("Editor", AppSource::desktop_id("ed.desktop"), "Write NOTES fast"),
                      app("ÉCLAIR", AppSource::desktop_id("e.desktop"))};
  // The query is trimmed of Unicode white space too: U+3000 is the ideographic space, which an
  // ASCII-only trim would leave in place.
  EXPECT_EQ(names(s.service.search_installed_apps("\u3000 keep\n").value()), (std::vector<std::string>{"Note Keeper"}));
  // "note" is found in the name "Note Keeper" and in the comment "Write NOTES fast". The result
  // keeps the order by name, so a match in the name is not ranked first.
  EXPECT_EQ(names(s.service.search_installed_apps("  NOTE ").value()), (std::vector<std::string>{"Editor", "Note Keeper"}));
  EXPECT_EQ(names(s.service.search_installed_apps("éclair").value()), (std::vector<std::string>{"ÉCLAIR"}));
  // The source is not searched.
  EXPECT_TRUE(s.service.search_installed_apps("ed.desktop").value().empty());
}

TEST(ShortcutService, AFailedScanIsNotKept) {
  Service s;
  s.platform->scan_error = ShortcutError::io("scan the installed applications", "gone");
  EXPECT_EQ(s.service.search_installed_apps("").error(), *s.platform->scan_error);
  s.platform->scan_error.reset();
  s.platform->apps = {app("A", AppSource::desktop_id("a.desktop"))};
  EXPECT_EQ(s.service.search_installed_apps("").value().size(), 1u);
  // One failed scan and one successful one. Had the error been kept, the second search would have
  // repeated it although the platform had recovered.
  EXPECT_EQ(s.platform->scans, 2);
}

TEST(ShortcutService, FindsDesktopIdsExactlyAndPathsByComponents) {
  Service s;
  s.platform->apps = {app("A", AppSource::path("C:\\Links\\App.lnk")), app("a", AppSource::desktop_id("a.desktop"))};
  struct Case {
    AppSource key;
    bool found;
  };
  // For paths, both separators, doubled separators, "." components, a trailing separator and the
  // case of the drive letter make no difference. The case of other components does, and so does a
  // leading separator. A desktop id must match exactly, and a key of one kind does not find an app
  // of the other.
  const Case cases[] = {
      {AppSource::path("C:/Links/App.lnk"), true},      {AppSource::path("c:\\Links\\App.lnk"), true},
      {AppSource::path("C:\\\\Links\\.\\App.lnk\\"), true}, {AppSource::path("C:\\links\\App.lnk"), false},
      {AppSource::path("\\C:\\Links\\App.lnk"), false},  {AppSource::desktop_id("a.desktop"), true},
      {AppSource::desktop_id("A.desktop"), false},       {AppSource::desktop_id("C:\\Links\\App.lnk"), false},
  };
  for (const Case& c : cases) {
    auto got = s.service.find_installed_app(c.key);
    // The outer result says whether the scan worked and the inner optional whether an app was
    // found, so an app that is not installed is no error.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->has_value(), c.found) << c.key.text;
  }
}

TEST(ShortcutService, BuildsEntriesByTheirSource) {
  Service s;
  s.platform->apps = {app("Notes", AppSource::desktop_id("notes.desktop"))};
  s.platform->existing_paths = {"/home/me/doc.txt"};
  PinRequest notes;
  notes.desktop_id = "notes.desktop";
  notes.label = "  My notes ";
  auto built = s.service.build_pinned_shortcut(notes);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->id, "sc-5bacfdeb");
  // The label is stored as given, with its spaces. Only search queries are trimmed.
  EXPECT_EQ(built->label, "  My notes ");
  EXPECT_EQ(built->desktop_id, "notes.desktop");

  PinRequest computer;
  computer.special = config::SpecialShortcut::computer;
  EXPECT_EQ(s.service.build_pinned_shortcut(computer)->id, "sc-27887f5f");

  PinRequest unknown;
  // An empty desktop id still counts as a source, so the request passes the source rule and fails
  // at the lookup with its own error.
  unknown.desktop_id = "";
  EXPECT_EQ(s.service.build_pinned_shortcut(unknown).error(), ShortcutError::unknown_app(""));
  PinRequest missing;
  missing.path = "/home/me/gone.txt";
  EXPECT_EQ(s.service.build_pinned_shortcut(missing).error(), ShortcutError::invalid_path("/home/me/gone.txt"));
  PinRequest doc;
  doc.path = "/home/me/doc.txt";
  EXPECT_EQ(s.service.build_pinned_shortcut(doc)->id, make_shortcut_id("/home/me/doc.txt"));
  PinRequest ftp;
  ftp.url = "ftp://a.example/";
  EXPECT_EQ(s.service.build_pinned_shortcut(ftp).error().cause, "only http:// and https:// URLs open externally");
  PinRequest both;
  both.url = "https://a.example/";
  // A flag and a url together break the source rule, although each would be accepted alone.
  both.separator = true;
  EXPECT_EQ(s.service.build_pinned_shortcut(both).error(), ShortcutError::invalid_source());
  PinRequest separator;
  separator.separator = true;
  EXPECT_TRUE(s.service.build_pinned_shortcut(separator)->id.starts_with("sc-separator-"));
}

TEST(ShortcutService, LaunchesBySourceAndAsksNothingOfThePlatformOnARefusal) {
  Service s;
  s.platform->apps = {app("Notes", AppSource::desktop_id("notes.desktop"))};
  // One entry is reused for every case. Each source is reset before the next one is set, as two at
  // a time would be refused as an invalid source.
  ShortcutEntry e;
  e.id = "sc-x";
  e.desktop_id = "notes.desktop";
  ASSERT_TRUE(s.service.launch_pinned_shortcut(e).has_value());
  ASSERT_EQ(s.platform->opened.size(), 1u);
  EXPECT_EQ(std::get<DesktopEntryLaunch>(s.platform->opened[0]).exec, "run Notes");

  e.desktop_id = "gone.desktop";
  EXPECT_EQ(s.service.launch_pinned_shortcut(e).error(), ShortcutError::unknown_app("gone.desktop"));
  e.desktop_id.reset();
  e.path = "/deleted";
  EXPECT_EQ(s.service.launch_pinned_shortcut(e).error(), ShortcutError::invalid_path("/deleted"));
  e.path.reset();
  e.url = "javascript:alert(1)";
  EXPECT_EQ(s.service.launch_pinned_shortcut(e).error().kind, ShortcutError::Kind::Refused);
  EXPECT_TRUE(s.platform->opened_urls.empty());
  // The scheme is compared without regard to case, but the platform receives the address exactly
  // as it was stored.
  e.url = "HTTPS://A.example/";
  ASSERT_TRUE(s.service.launch_pinned_shortcut(e).has_value());
  EXPECT_EQ(s.platform->opened_urls, (std::vector<std::string>{"HTTPS://A.example/"}));
  e.url.reset();
  e.special = config::SpecialShortcut::trash;
  ASSERT_TRUE(s.service.launch_pinned_shortcut(e).has_value());
  EXPECT_EQ(std::get<SpecialLaunch>(s.platform->opened.back()).kind, config::SpecialShortcut::trash);
  e.special.reset();
  e.separator = true;
  EXPECT_EQ(s.service.launch_pinned_shortcut(e).error(), ShortcutError::separator_not_launchable("sc-x"));
  // The source rule comes first: with a url added, the separator is no longer a valid entry, so
  // the answer changes from "cannot be launched" to an invalid source.
  e.url = "https://a/";
  EXPECT_EQ(s.service.launch_pinned_shortcut(e).error(), ShortcutError::invalid_source());
  // Only the application and the trash went through open(). Web addresses take the separate
  // open_url() path, and the refusals added nothing.
  EXPECT_EQ(s.platform->opened.size(), 2u);
}

TEST(ShortcutService, AppJsonCarriesOnlyWhatIsPresent) {
  EXPECT_EQ(installed_app_json(app("N", AppSource::desktop_id("n.desktop"), "c"))->dump(),
            R"({"desktopId":"n.desktop","name":"N","comment":"c"})");
  EXPECT_EQ(installed_app_json(app("N", AppSource::path("/a.lnk")))->dump(), R"({"path":"/a.lnk","name":"N"})");
  // A path that is not UTF-8 has no JSON form, so the function returns an error and not altered
  // text that would name another file.
  EXPECT_FALSE(installed_app_json(app("N", AppSource::path("/a\xFF"))).has_value());
}

}  // namespace
}  // namespace plivor::shortcuts
