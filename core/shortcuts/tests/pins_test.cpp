/*
 * Tests the pinned-shortcut building blocks from the id up to the stored configuration. A source
 * text is hashed into an id, the source rule decides which combination of fields names exactly one
 * source, and refusals carry fixed texts. The list functions take a configuration and return a
 * changed copy, while the apply functions push the same change through a ConfigWatcher, which
 * writes the file and notifies subscribers. The last test covers the JSON snapshot, whose member
 * order and omitted members are compared as exact text.
 */
#include "core/shortcuts/pins.hpp"

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "core/config/config_store.hpp"
#include "core/files/read_file.hpp"
#include "core/files/temp_dir.hpp"

namespace plivor::shortcuts {
namespace {

// Formats the process id as lower-case hexadecimal without padding, the form that the middle part
// of a separator id has to match.
std::string fmt_pid() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(::getpid()));
  return buf;
}

using config::PlivorConfig;
using config::SpecialShortcut;

// Checked against CPython: PYTHONHASHSEED=0 python3 -c 'print(hex(hash(b"<text>\xff") & (2**64-1)))'.
TEST(ShortcutIds, MatchTheReferenceHashes) {
  // For a special target the hashed text is "special:" and its name. The apply test below and the
  // service and view tests rely on the same id, so a change to the hash shows up in all of them.
  EXPECT_EQ(make_shortcut_id("special:computer"), "sc-27887f5f");
  EXPECT_EQ(make_shortcut_id("special:trash"), "sc-c41b0b48");
  EXPECT_EQ(make_shortcut_id("C:\\Users\\Public\\Desktop"), "sc-8a4e4c9d");
  // A desktop id is hashed as it stands, with no prefix. An id depends only on its source, so
  // pinning the same source again gives the same id and can be detected as a duplicate.
  EXPECT_EQ(make_shortcut_id("notes.desktop"), "sc-5bacfdeb");
  // Case and separators are part of the source.
  EXPECT_NE(make_shortcut_id("https://a.example/"), make_shortcut_id("https://A.example/"));
  EXPECT_NE(make_shortcut_id("C:/x"), make_shortcut_id("C:\\x"));
  // A path that is not UTF-8 is hashed in its display form.
  EXPECT_EQ(shortcut_source_text({ShortcutSource::Kind::Path, "/a\xFF", {}}), "/a\xEF\xBF\xBD");
}

// "sc-separator-" and three lower-case hexadecimal numbers.
std::vector<std::string> separator_parts(const std::string& id) {
  // Every malformed id comes back as an empty list, so the size check in the caller rejects a
  // wrong prefix and a bad digit alike.
  const std::string prefix = "sc-separator-";
  std::vector<std::string> parts;
  if (!id.starts_with(prefix)) return parts;
  std::string rest = id.substr(prefix.size());
  // Cuts off one part per dash, and the text after the last dash is added below. "1-2-0" gives "1"
  // and "2" here, then "0" from what remains.
  for (std::size_t dash; (dash = rest.find('-')) != std::string::npos; rest.erase(0, dash + 1)) parts.push_back(rest.substr(0, dash));
  parts.push_back(rest);
  // A part must be non-empty, use lower-case digits and have no leading zero. A lone "0" passes
  // because the zero check applies only to parts longer than one character.
  for (const auto& p : parts)
    if (p.empty() || p.find_first_not_of("0123456789abcdef") != std::string::npos || (p.size() > 1 && p[0] == '0')) return {};
  return parts;
}

// Ids of separators cannot come from a source, since a separator has none, so uniqueness rests on
// the process id and a counter. The first part is checked for its form only.
TEST(ShortcutIds, SeparatorIdsCountUpWithinTheProcess) {
  const auto first = separator_parts(make_separator_id());
  const auto second = separator_parts(make_separator_id());
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(first[1], fmt_pid());
  // The counter is compared as a number, because in hexadecimal text "a" follows "9" and "10"
  // follows "f".
  EXPECT_EQ(std::stoull(second[2], nullptr, 16), std::stoull(first[2], nullptr, 16) + 1);
}

TEST(SourceRule, Table) {
  using K = ShortcutSource::Kind;
  // An absent field and a present but empty one are different inputs. The row with an empty
  // desktop id expects DesktopId, so the rule counts presence and leaves the content to later
  // checks.
  const std::optional<std::string> none;
  const std::optional<std::string> empty = std::string();
  const std::optional<std::string> text = std::string("x");
  struct Case {
    std::optional<std::string> desktop_id, path, url;
    std::optional<SpecialShortcut> special;
    bool separator;
    std::optional<K> result;  // none: InvalidSource
  };
  // A separator is valid only without any source, and anything else needs exactly one. The special
  // target counts as a source like the other three, so it is refused beside a desktop id and
  // beside the separator flag.
  const Case cases[] = {
      {none, none, none, std::nullopt, true, K::Separator},
      {none, none, text, std::nullopt, true, std::nullopt},
      {none, none, none, std::nullopt, false, std::nullopt},
      {none, text, text, std::nullopt, false, std::nullopt},
      {empty, none, none, std::nullopt, false, K::DesktopId},
      {none, text, none, std::nullopt, false, K::Path},
      {none, none, text, std::nullopt, false, K::Url},
      {none, none, none, SpecialShortcut::trash, false, K::Special},
      {none, none, none, SpecialShortcut::trash, true, std::nullopt},
      {text, none, none, SpecialShortcut::computer, false, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto got = classify_shortcut_source(c.desktop_id, c.path, c.url, c.special, c.separator);
    if (c.result) {
      // Stops the test before got is dereferenced, which would be undefined behaviour on an error.
      // The streamed index names the failing row.
      ASSERT_TRUE(got.has_value()) << i;
      EXPECT_EQ(got->kind, *c.result) << i;
    } else {
      ASSERT_FALSE(got.has_value()) << i;
      EXPECT_EQ(got.error().kind, ShortcutError::Kind::InvalidSource) << i;
    }
  }
}

TEST(ShortcutErrors, TextsInOrder) {
  // The rows follow the declaration order of ShortcutError::Kind, starting at zero with
  // InvalidSource. A new kind needs its row at the matching position, or the rows after it fail
  // the index comparison.
  const std::pair<ShortcutError, std::string> cases[] = {
      {ShortcutError::invalid_source(),
       "a shortcut needs separator=true with no source, or exactly one source: a desktopId, an absolute supported "
       "path, an http(s) url, OR special=computer|trash"},
      {ShortcutError::separator_not_launchable("sc-separator-1-2-0"), "shortcut separator \"sc-separator-1-2-0\" cannot be launched"},
      {ShortcutError::unknown_app("x.desktop"),
       "no application with desktop id \"x.desktop\" found in the applications directories; use the exact source "
       "returned by app search (an absolute .desktop path is also supported on Linux)"},
      {ShortcutError::invalid_path("/no\xFF"),
       "shortcut path /no\xEF\xBF\xBD must be an existing absolute file or folder; Linux .desktop files must also be "
       "valid launchable application entries"},
      {ShortcutError::read_failed("/a", "denied"), "cannot read /a: denied"},
      {ShortcutError::not_launchable("/a.desktop"),
       "/a.desktop is not a launchable desktop entry (needs a [Desktop Entry] section with Type=Application, Name, and "
       "Exec)"},
      {ShortcutError::terminal_app("Top"), "\"Top\" runs in a terminal, and no terminal program is installed; install one (xterm, for example)"},
      {ShortcutError::empty_exec("E"), "\"E\" has an empty Exec command after removing field codes"},
      {ShortcutError::refused("ftp://a", "only http:// and https:// URLs open externally"),
       "refusing to open \"ftp://a\": only http:// and https:// URLs open externally"},
      {ShortcutError::launch_failed("app", "No such file or directory"), "failed to launch \"app\": No such file or directory"},
      {ShortcutError::io("scan the installed applications", "the shortcut worker is no longer running; restart plivor"),
       "cannot scan the installed applications: the shortcut worker is no longer running; restart plivor"},
      {ShortcutError::already_pinned("sc-27887f5f"), "this shortcut is already pinned (id \"sc-27887f5f\")"},
      {ShortcutError::not_pinned("nope"), "no pinned shortcut with id \"nope\"; list the pins to see valid ids"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind), i);
    EXPECT_EQ(cases[i].first.text(), cases[i].second) << i;
  }
  // A refused address keeps its first 120 characters (not bytes).
  const std::string long_url = "https://" + std::string(500, 'a');
  EXPECT_EQ(ShortcutError::refused(long_url, "r").subject, long_url.substr(0, 120));
  std::string wide;
  // Each of the 130 characters takes two bytes in UTF-8, so 120 kept characters are 240 bytes. A
  // cut counted in bytes would leave 120.
  for (int i = 0; i < 130; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(ShortcutError::refused(wide, "r").subject.size(), 240u);
}

// Derives the url from the id, so entries with different ids also have different sources and each
// entry has exactly one.
ShortcutEntry entry(std::string id) {
  ShortcutEntry e;
  e.id = std::move(id);
  e.url = "https://" + e.id + ".example/";
  return e;
}

std::vector<std::string> ids(const PlivorConfig& config) {
  std::vector<std::string> out;
  for (const auto& e : config.shortcuts.pinned) out.push_back(e.id);
  return out;
}

TEST(PinnedList, InsertsAtTheIndexOrAppendsAndRemovesEveryCopy) {
  PlivorConfig config = PlivorConfig::defaults();
  config.shortcuts.pinned = {entry("a"), entry("b")};
  // Index 2 equals the list size and 9 lies beyond it. Both append, as a missing index does, so an
  // index that has gone stale is not an error.
  const std::pair<std::optional<std::size_t>, std::vector<std::string>> inserts[] = {
      {0, {"n", "a", "b"}}, {1, {"a", "n", "b"}}, {2, {"a", "b", "n"}}, {9, {"a", "b", "n"}}, {std::nullopt, {"a", "b", "n"}}};
  for (const auto& [index, expected] : inserts) {
    auto next = insert_pinned_shortcut(config, entry("n"), index);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(ids(*next), expected);
  }
  EXPECT_EQ(ids(config), (std::vector<std::string>{"a", "b"}));  // the original is untouched
  // An id that is already in the list is refused whatever the index, so inserting cannot be used
  // to move a pin.
  auto twice = insert_pinned_shortcut(config, entry("b"), 0);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(), ShortcutError::already_pinned("b"));

  // The list is assigned directly because inserting would refuse the second "a". Removal has to
  // drop both copies, otherwise the id would still be pinned afterwards.
  config.shortcuts.pinned = {entry("a"), entry("b"), entry("a")};
  auto removed = remove_pinned_shortcut(config, "a");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(ids(*removed), (std::vector<std::string>{"b"}));
  EXPECT_EQ(remove_pinned_shortcut(config, "z").error(), ShortcutError::not_pinned("z"));
}

TEST(PinnedList, AppliesThroughTheWritePathOnlyWhenItChanges) {
  files::TempDir dir;
  auto watcher = config::ConfigWatcher::spawn(dir.path());
  ASSERT_TRUE(watcher.has_value());
  // The subscription comes before the first change, so that the notification of that change can be
  // received below.
  auto changes = (*watcher)->subscribe();
  const auto file = config::config_file_path(dir.path());
  ShortcutEntry computer;
  computer.id = make_shortcut_id("special:computer");
  computer.special = SpecialShortcut::computer;
  ASSERT_TRUE(apply_pinned_shortcut(**watcher, computer, std::nullopt).has_value());
  // Keeps the file's text so that the refused second pin can be compared with it byte for byte.
  const std::string written = files::read_file(file).value();
  EXPECT_NE(written.find("\"sc-27887f5f\""), std::string::npos);
  // Takes the notification out of the queue. Without this, the check after the refusal would find
  // this message and not an empty queue.
  EXPECT_TRUE(changes.try_recv().has_value());

  // Refused under the lock: nothing written, nothing sent.
  auto again = apply_pinned_shortcut(**watcher, computer, std::nullopt);
  ASSERT_FALSE(again.has_value());
  // The apply functions answer with plain text and not a ShortcutError. The text is the same one
  // that the error table above lists for an already pinned id.
  EXPECT_EQ(again.error(), "this shortcut is already pinned (id \"sc-27887f5f\")");
  EXPECT_FALSE(changes.try_recv().has_value());
  EXPECT_EQ(files::read_file(file).value(), written);

  EXPECT_EQ(apply_unpinned_shortcut(**watcher, "sc-nope").error(),
            "no pinned shortcut with id \"sc-nope\"; list the pins to see valid ids");
  EXPECT_FALSE(changes.try_recv().has_value());
  ASSERT_TRUE(apply_unpinned_shortcut(**watcher, "sc-27887f5f").has_value());
  EXPECT_TRUE(changes.try_recv().has_value());
  EXPECT_TRUE((*watcher)->current_config().shortcuts.pinned.empty());

  // A change that fails validation answers the configuration's text and writes nothing.
  ShortcutEntry bad;
  bad.id = "sc-bad";
  bad.path = "/not\xFFutf8";
  // Read again here, because removing the pin has changed the file since the earlier copy was
  // taken.
  const std::string before = files::read_file(file).value();
  auto refused = apply_pinned_shortcut(**watcher, bad, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(files::read_file(file).value(), before);
  EXPECT_FALSE(changes.try_recv().has_value());
}

TEST(Snapshot, CompactFormWithItsMembersInOrder) {
  ShortcutsSnapshot empty;
  empty.icon_size = 24;
  empty.label_size = 12;
  // The buffer starts with a character of its own to show that the serializer appends and does not
  // clear what the caller has already written.
  std::string out = "<";
  ASSERT_TRUE(serialize_shortcuts_snapshot(empty, out).has_value());
  EXPECT_EQ(out, "<{\"pinned\":[],\"labels\":\"hidden\",\"iconSize\":24,\"labelSize\":12,\"entries\":[]}");

  ShortcutsSnapshot snapshot;
  snapshot.labels = config::LabelMode::below;
  snapshot.icon_size = 32;
  snapshot.label_size = 11;
  // The second view has no desktop id, and its "desktopId" key is left out of the JSON. Its empty
  // label, its empty icon list and the separator flag are still written.
  snapshot.pinned = {{"sc-1", "Notes", {"data:image/png;base64,AA=="}, std::string("notes.desktop"), false},
                     {"sc-separator-1-2-0", "", {}, std::nullopt, true}};
  ShortcutEntry notes;
  notes.id = "sc-1";
  notes.desktop_id = "notes.desktop";
  notes.label = "Notes";
  ShortcutEntry separator;
  separator.id = "sc-separator-1-2-0";
  // Stored entries are written more sparsely than views: the flag appears here because it is true,
  // while the "Notes" entry has no "separator" key at all.
  separator.separator = true;
  snapshot.entries = {notes, separator};
  std::string text;
  ASSERT_TRUE(serialize_shortcuts_snapshot(snapshot, text).has_value());
  EXPECT_EQ(text,
            "{\"pinned\":[{\"id\":\"sc-1\",\"label\":\"Notes\",\"icons\":[\"data:image/png;base64,AA==\"],"
            "\"desktopId\":\"notes.desktop\",\"separator\":false},{\"id\":\"sc-separator-1-2-0\",\"label\":\"\","
            "\"icons\":[],\"separator\":true}],\"labels\":\"below\",\"iconSize\":32,\"labelSize\":11,\"entries\":"
            "[{\"id\":\"sc-1\",\"desktopId\":\"notes.desktop\",\"label\":\"Notes\"},{\"id\":\"sc-separator-1-2-0\","
            "\"separator\":true}]}");

  // JSON text must be valid UTF-8, so one bad byte in any entry's path fails the whole snapshot.
  // The buffer then stays empty, with no half-written object in it.
  snapshot.entries[0].path = "/bad\xFF";
  std::string failed;
  EXPECT_FALSE(serialize_shortcuts_snapshot(snapshot, failed).has_value());
  EXPECT_TRUE(failed.empty());
}

}  // namespace
}  // namespace plivor::shortcuts
