/*
 * Checks the search that joins fixed generic families, installed families and the bundled Google
 * catalog into one list of options. The fixture hands it a small made-up inventory and the real
 * catalog through callbacks, and a temporary folder as the place where downloaded fonts are
 * cached. Expected catalog results are therefore computed from the catalog itself, while those for
 * installed fonts are written out. Tests may change the inventory or the cache folder before a
 * search, since each search calls the callback and looks at the disk anew.
 */
#include "core/fonts/font_options.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files/temp_dir.hpp"

namespace plivor::fonts {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ids(const std::vector<FontOption>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back(o.id);
  return out;
}

class FontSearchTest : public ::testing::Test {
 protected:
  std::vector<FontOption> search(FontSearch s) { return build_font_options(dir_.path(), s, inputs()); }
  // The first callback returns a reference to the fixture's inventory and counts its calls, so a
  // test can prove that the inventory was not needed. It captures this and must not outlive the
  // fixture.
  FontSearchInputs inputs() {
    return {[this]() -> const SystemFontInventory& {
              ++inventory_reads_;
              return inventory_;
            },
            google_fonts_catalog};
  }
  // Sorted by bytes, so lower-case arial comes after every capital. MONOSPACE and SERIF repeat
  // generic entries in other capitals and must vanish from results, which leaves seven of the
  // nine.
  SystemFontInventory inventory_ = {
      {"Cascadia Mono", true}, {"Consolas", true},          {"Microsoft Sans Serif", false}, {"MONOSPACE", false},
      {"Noto Serif", false},   {"Segoe UI", false},         {"SERIF", false},                {"Times New Roman", false},
      {"arial", false},
  };
  int inventory_reads_ = 0;
  files::TempDir dir_{"plivor-font-search"};
};

// The catalog's ids by rank, ties in id order (the catalog lists families by id).
std::vector<std::string> by_popularity(std::size_t n) {
  // Sorts a copy, because the catalog is shared by the whole process and its id order has to stay.
  std::vector<GoogleFont> families = google_fonts_catalog().families;
  std::stable_sort(families.begin(), families.end(),
                   [](const GoogleFont& a, const GoogleFont& b) { return a.popularity < b.popularity; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n && i < families.size(); ++i) out.push_back(families[i].id);
  return out;
}

const std::vector<std::string> generic_ids = {"system:system-ui", "system:sans-serif", "system:serif",
                                              "system:ui-monospace", "system:monospace"};

TEST_F(FontSearchTest, NoParametersGivesGenericsInstalledThenCatalogByPopularity) {
  const auto options = search({});
  // The default limit is 50: five generics and seven installed families take 12 places, which
  // leaves 38 for the catalog.
  ASSERT_EQ(options.size(), 50u);
  std::vector<std::string> expected = generic_ids;
  // Installed in inventory order, without the names that equal a generic entry.
  for (const char* id : {"system:Cascadia Mono", "system:Consolas", "system:Microsoft Sans Serif", "system:Noto Serif",
                         "system:Segoe UI", "system:Times New Roman", "system:arial"}) {
    expected.push_back(id);
  }
  const auto got = ids(options);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 12), expected);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 12, got.end()), by_popularity(38));
}

TEST_F(FontSearchTest, ManyInstalledFamiliesLeaveNoRoomForTheCatalog) {
  inventory_.clear();
  // 45 installed families and five generics fill the limit of 50 exactly. Counting from 100 keeps
  // the numbers at three digits, so text order equals numeric order and Family 144 is last.
  for (int i = 0; i < 45; ++i) inventory_.push_back({"Family " + std::to_string(100 + i), false});
  const auto options = search({});
  ASSERT_EQ(options.size(), 50u);
  EXPECT_EQ(options.back().id, "system:Family 144");
}

TEST_F(FontSearchTest, GoogleByPopularityThenId) {
  EXPECT_EQ(ids(search({.source = FontSource::google, .limit = 5})), by_popularity(5));
  EXPECT_EQ(ids(search({.source = FontSource::google, .limit = 100})), by_popularity(100));
  EXPECT_EQ(by_popularity(1), std::vector<std::string>{"roboto"});
  // Equal ranks keep id order.
  const auto& families = google_fonts_catalog().families;
  const auto all = ids(search({.source = FontSource::google, .limit = 100}));
  for (std::size_t i = 1; i < all.size(); ++i) {
    // Every id looked up here came out of the catalog, so the result of find_if can be
    // dereferenced.
    const auto rank = [&](const std::string& id) {
      return std::find_if(families.begin(), families.end(), [&](const GoogleFont& f) { return f.id == id; })->popularity;
    };
    EXPECT_TRUE(rank(all[i - 1]) < rank(all[i]) || (rank(all[i - 1]) == rank(all[i]) && all[i - 1] < all[i])) << all[i];
  }
  EXPECT_EQ(inventory_reads_, 0) << "a Google-only search must not build the inventory";
}

TEST_F(FontSearchTest, QueryOrdersByNameAndMatchesIds) {
  // With a query the order is by name, not popularity. Case and surrounding white space in the
  // query do not matter.
  const std::vector<std::string> roboto = {"roboto", "roboto-condensed", "roboto-flex", "roboto-mono", "roboto-serif", "roboto-slab"};
  for (const char* q : {"roboto", "ROBOTO", "  roboto\t"}) {
    EXPECT_EQ(ids(search({.query = q, .source = FontSource::google})), roboto) << q;
  }
  // The family name has a space where the query has a hyphen, so this match can only come from the
  // id.
  const auto open_sans = search({.query = "open-sans", .source = FontSource::google});
  ASSERT_FALSE(open_sans.empty());
  EXPECT_EQ(open_sans[0].family, "Open Sans");
}

TEST_F(FontSearchTest, SystemQueriesAndFilters) {
  // Generics come first in their fixed order, then installed families. Consolas is fixed-pitch but
  // has no "mono" in its name or id, so it is not found.
  EXPECT_EQ(ids(search({.query = "mono", .source = FontSource::system})),
            (std::vector<std::string>{"system:ui-monospace", "system:monospace", "system:Cascadia Mono"}));
  EXPECT_EQ(ids(search({.query = "serif", .source = FontSource::system})),
            (std::vector<std::string>{"system:sans-serif", "system:serif", "system:Microsoft Sans Serif", "system:Noto Serif"}));
  // The word system is in every installed and generic id, and in no catalog name or id.
  const auto system = search({.query = "system", .limit = 100});
  EXPECT_EQ(system.size(), 12u);
  for (const auto& o : system) EXPECT_EQ(o.source, FontSource::system) << o.id;
  // Installed ids keep their capitals: the id test is not lower-cased, the name test is.
  EXPECT_EQ(ids(search({.query = "System:Arial", .source = FontSource::system})), (std::vector<std::string>{"system:arial"}));
  // The query is lower-cased and then differs from the id system:Segoe UI in its capitals, while
  // the family name has no system: prefix, so neither test matches.
  EXPECT_TRUE(search({.query = "system:segoe ui", .source = FontSource::system}).empty());
  EXPECT_EQ(ids(search({.query = "Arial", .source = FontSource::system})), (std::vector<std::string>{"system:arial"}));
}

TEST_F(FontSearchTest, MonospacedFilter) {
  const auto mono = search({.monospaced = true, .limit = 100});
  std::size_t catalog_mono = 0;
  for (const auto& f : google_fonts_catalog().families) catalog_mono += f.monospaced ? 1 : 0;
  // Holds while the catalog has at most 96 monospaced families, since the limit of 100 would cut
  // off more.
  ASSERT_EQ(mono.size(), 4 + catalog_mono);  // two generics, two installed, the catalog's
  for (const auto& o : mono) EXPECT_TRUE(o.monospaced) << o.id;
  // An explicit false keeps proportional fonts only, unlike an unset filter, which keeps both
  // kinds.
  const auto proportional = search({.source = FontSource::system, .monospaced = false});
  EXPECT_EQ(ids(proportional), (std::vector<std::string>{"system:system-ui", "system:sans-serif", "system:serif",
                                                         "system:Microsoft Sans Serif", "system:Noto Serif", "system:Segoe UI",
                                                         "system:Times New Roman", "system:arial"}));
}

TEST_F(FontSearchTest, Limits) {
  // Larger limits are cut to 100, and zero means no results rather than the default.
  EXPECT_EQ(search({.limit = 500}).size(), 100u);
  EXPECT_TRUE(search({.limit = 0}).empty());
  // A query of blanks is empty once trimmed and must behave like no query, popularity order
  // included.
  EXPECT_EQ(ids(search({.query = "   "})), ids(search({})));
  EXPECT_TRUE(search({.query = "no such family anywhere"}).empty());
}

TEST_F(FontSearchTest, InstalledOptionsCarryCategoryAndStack) {
  const auto options = search({.source = FontSource::system, .limit = 100});
  // The id must be present in options, because the iterator is dereferenced unchecked. The option
  // is returned as a copy.
  auto find = [&](std::string_view id) {
    return *std::find_if(options.begin(), options.end(), [&](const FontOption& o) { return o.id == id; });
  };
  // The last two values are monospaced and cached: an installed family counts as cached without
  // any manifest.
  EXPECT_EQ(find("system:Consolas"), (FontOption{"system:Consolas", "Consolas", "'Consolas', ui-monospace, monospace",
                                                 FontSource::system, FontCategory::monospace, true, true}));
  EXPECT_EQ(find("system:Segoe UI").css_stack, "'Segoe UI', system-ui, sans-serif");
  EXPECT_EQ(find("system:Segoe UI").category, FontCategory::sans_serif);
  // An inventory entry holds just a name and a pitch, so the category has to come from those.
  // "Sans Serif" must not be taken for serif, and Times New Roman, which has neither word in its
  // name, ends up as sans_serif.
  EXPECT_EQ(find("system:Noto Serif").category, FontCategory::serif);
  EXPECT_EQ(find("system:Microsoft Sans Serif").category, FontCategory::sans_serif);
  EXPECT_EQ(find("system:Times New Roman").category, FontCategory::sans_serif);
  EXPECT_EQ(find("system:ui-monospace").css_stack, "ui-monospace, monospace");
  // Comparing the dumped text also fixes the order of the keys.
  EXPECT_EQ(to_json(find("system:Consolas")).dump(),
            R"({"id":"system:Consolas","family":"Consolas","cssStack":"'Consolas', ui-monospace, monospace","source":"system","category":"monospace","monospaced":true,"cached":true})");
}

TEST_F(FontSearchTest, CachedMeansAManifestFile) {
  // Searches again on each call, so the flag shows the folder as it is at that moment.
  auto cached = [&] {
    const auto options = search({.query = "lora", .source = FontSource::google});
    return std::find_if(options.begin(), options.end(), [](const FontOption& o) { return o.id == "lora"; })->cached;
  };
  const fs::path folder = google_font_cache_dir(dir_.path()) / "lora";
  EXPECT_FALSE(cached());
  // This creates the lora folder as well, and the removal below leaves it in place for the real
  // file.
  fs::create_directories(folder / "manifest.json");
  EXPECT_FALSE(cached()) << "a directory named manifest.json does not count";
  fs::remove(folder / "manifest.json");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next search.
  std::ofstream(folder / "manifest.json") << "{}";
  EXPECT_TRUE(cached());
}

}  // namespace
}  // namespace plivor::fonts
