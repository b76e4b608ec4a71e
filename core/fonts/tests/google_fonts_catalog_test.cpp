/*
 * Checks the bundled Google Fonts snapshot, the lookup by id and the loader that turns JSON text
 * into a catalog. Small predicates restate the format rules independently of the loader and are
 * applied to each family of the snapshot. For the loader, a builder writes a document with a
 * single family, and most cases spoil one detail of it. A rejected document must give an empty
 * catalog and exactly one logged error, whose message tells unreadable input from input that
 * contradicts itself.
 */
#include "core/fonts/google_fonts_catalog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/logging/capture.hpp"

namespace plivor::fonts {
namespace {

// Logged when the text cannot be read into the expected shape; the event then carries an error
// field.
constexpr std::string_view invalid = "bundled Google Fonts catalog is invalid";
// Logged when the text can be read but its version, source or family count breaks a rule.
constexpr std::string_view inconsistent = "bundled Google Fonts catalog metadata is inconsistent";

// Words of [a-z0-9] (or [A-Za-z0-9] for names) joined by single `sep` characters.
bool words_joined(std::string_view s, char sep, bool upper) {
  // Ruling out a separator at the front also makes s[i - 1] below valid, since c can equal sep
  // only from index 1 on.
  if (s.empty() || s.front() == sep || s.back() == sep) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (upper && c >= 'A' && c <= 'Z');
    if (c == sep) {
      if (s[i - 1] == sep) return false;
    } else if (!word) {
      return false;
    }
  }
  return true;
}

// Accepts 1, 1000 and the hundreds from 100 to 900, each with an optional final i. 400i loses its
// i and passes; 450 fails, and so does 1000ii, because only one i is removed.
bool variant_ok(std::string_view v) {
  if (v.ends_with('i')) v.remove_suffix(1);
  if (v == "1" || v == "1000") return true;
  return v.size() == 3 && v[0] >= '1' && v[0] <= '9' && v.substr(1) == "00";
}

// Version and count are spliced in as raw text, so that cases can pass 1.0, -1 or 256.
// family_extra lands inside the family object after its last member and must begin with a comma.
std::string document(std::string_view version, std::string_view source, std::string_view count,
                     std::string_view family_extra = "", std::string_view category = "serif") {
  return "{\"version\": " + std::string(version) + ", \"source\": \"" + std::string(source) +
         "\", \"familyCount\": " + std::string(count) +
         ", \"families\": [{\"id\": \"lora\", \"family\": \"Lora\", \"category\": \"" + std::string(category) +
         "\", \"monospaced\": false, \"variants\": [\"400\", \"400i\"], \"popularity\": 31" +
         std::string(family_extra) + "}]}";
}

TEST(GoogleFontsCatalog, SnapshotKeepsEveryFormatRule) {
  logging::ScopedCapture capture;
  const GoogleFontsCatalog& catalog = google_fonts_catalog();
  EXPECT_TRUE(capture.events().empty());
  EXPECT_EQ(catalog.version, 1);
  EXPECT_TRUE(catalog.source.starts_with("https://"));
  ASSERT_GT(catalog.families.size(), 1000u);
  EXPECT_EQ(catalog.family_count, catalog.families.size());

  // The id names a folder of the font cache: it can never hold a separator, a dot or be empty.
  std::set<std::string> ids;
  std::string previous;
  for (const GoogleFont& font : catalog.families) {
    SCOPED_TRACE(font.id);
    EXPECT_TRUE(words_joined(font.id, '-', false));
    EXPECT_TRUE(words_joined(font.family, ' ', true));
    // Strictly rising ids mean sorted and without duplicates. The first comparison is with an
    // empty string, which is less than any id that is not empty.
    EXPECT_LT(previous, font.id);
    previous = font.id;
    EXPECT_TRUE(ids.insert(font.id).second);
    EXPECT_EQ(font.monospaced, font.category == FontCategory::monospace);
    ASSERT_FALSE(font.variants.empty());
    for (const std::string& v : font.variants) EXPECT_TRUE(variant_ok(v)) << v;
    EXPECT_GE(font.popularity, 1u);
    // The one value allowed beyond 2000 is the largest signed 32-bit number, so families that have
    // it sort after all others.
    EXPECT_TRUE(font.popularity <= 2000u || font.popularity == 2147483647u);
  }
  const GoogleFont* roboto = find_google_font("roboto");
  ASSERT_NE(roboto, nullptr);
  EXPECT_EQ(roboto->family, "Roboto");
  EXPECT_EQ(roboto->variants.size(), 18u);
  EXPECT_EQ(roboto->variants.front(), "100");
  EXPECT_EQ(roboto->variants[1], "100i");
  ASSERT_NE(find_google_font("roboto-mono"), nullptr);
  EXPECT_TRUE(find_google_font("roboto-mono")->monospaced);
}

TEST(GoogleFontsCatalog, FindIsExact) {
  // The lookup neither folds case nor trims, and a mere prefix such as robot finds nothing.
  for (std::string_view id : {"Roboto", " roboto", "roboto ", "", "robot"}) {
    EXPECT_EQ(find_google_font(id), nullptr) << id;
  }
  EXPECT_NE(find_google_font("abril-fatface"), nullptr);
}

TEST(GoogleFontsCatalog, BadDocumentsLoadEmptyWithOneEvent) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  const std::vector<Case> cases{
      {document("1", "https://x", "0"), inconsistent},
      {document("1", "https://x", "2"), inconsistent},
      {document("2", "https://x", "1"), inconsistent},
      {document("1", "http://x", "1"), inconsistent},
      {document("1", "HTTPS://x", "1"), inconsistent},
      {document("256", "https://x", "1"), invalid},
      {document("1", "https://x", "-1"), invalid},
      {document("1.0", "https://x", "1"), invalid},
      {document("1", "https://x", "1", ", \"extra\": 1"), invalid},
      {document("1", "https://x", "1", ", \"popularity\": 2"), invalid},
      {document("1", "https://x", "1", "", "script"), invalid},
      {document("1", "https://x", "1") + " x", invalid},
      {"{\"version\": 1, \"source\": \"https://x\", \"familyCount\": 0}", invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    logging::ScopedCapture capture;
    const GoogleFontsCatalog catalog = load_google_fonts_catalog(c.text);
    EXPECT_TRUE(catalog.families.empty());
    EXPECT_EQ(catalog.family_count, 0u);
    EXPECT_EQ(catalog.source, "");
    // Even the document that says version 2 yields 1, so nothing of a rejected document reaches
    // the result.
    EXPECT_EQ(catalog.version, 1);
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "plivor_core::fonts");
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(events[0].level, logging::Level::error);
    EXPECT_EQ(events[0].field("error") != nullptr, c.message == invalid);
  }
}

TEST(GoogleFontsCatalog, GoodDocumentReadsAsWritten) {
  logging::ScopedCapture capture;
  const GoogleFontsCatalog catalog = load_google_fonts_catalog(document("1", "https://x", "1"));
  ASSERT_EQ(catalog.families.size(), 1u);
  EXPECT_EQ(catalog.families[0], (GoogleFont{"lora", "Lora", FontCategory::serif, false, {"400", "400i"}, 31}));
  EXPECT_TRUE(capture.events().empty());
}

TEST(GoogleFontsCatalog, ConcurrentFirstUsersShareOneCatalog) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element without a lock and the
  // vector never reallocates.
  std::vector<const GoogleFontsCatalog*> seen(16, nullptr);
  std::atomic<bool> go{false};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value, because the loop goes on changing i while the thread runs.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = &google_fonts_catalog();
    });
  }
  // Releases the waiting threads together, to make their calls overlap.
  go = true;
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace plivor::fonts
