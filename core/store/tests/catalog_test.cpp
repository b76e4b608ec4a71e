/*
 * Checks how read_listing turns catalog JSON into a listing, from the smallest accepted document
 * and its defaults to the faults that refuse it, and how find_block searches the resulting
 * blocklist. The two helpers build documents as text, so a case can spoil one part of an otherwise
 * complete entry. Refusals are compared by the start of their message, which also fixes the order
 * in which the reader notices faults.
 */
#include "core/store/catalog.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plivor::store {
namespace {

// A plugin entry's members, with `{extra}` where a case adds or replaces members.
std::string plugin_entry(std::string_view extra = "", std::string_view runtime = R"("runtime":"python",)",
                         std::string_view source = R"("source":{"commit":"c","ref":"r","archiveUrl":"a","treeOid":"t","manifestSha256":"m"},)") {
  // The extra members are written first, so one that repeats a later name, such as version, makes
  // a duplicate and does not override it. Each variable part brings its own trailing comma, which
  // is why passing an empty string drops that member and still leaves valid JSON.
  return std::string("{") + std::string(extra) + std::string(runtime) + std::string(source) +
         R"("kind":"plugin","id":"clock","name":"Clock","version":"1.0.0",)"
         R"("author":{"login":"o","url":"u"},"repo":{"id":7,"url":"u","nameWithOwner":"o/r"},)"
         R"("path":"p","updatedAt":"t","detailSha256":"d"})";
}
// The entry is pasted in unquoted and unchecked, so a case can also pass something that is no
// object, such as 3.
std::string listing_of(const std::string& entry) { return R"({"generatedAt":"g","items":[)" + entry + "]}"; }

TEST(CatalogListing, SmallestDocumentAndDefaults) {
  // Only generatedAt is required. A missing schema reads as 1, and missing items or blocklist read
  // as empty lists.
  auto listing = read_listing(R"({"generatedAt":"2026-01-01T00:00:00Z"})");
  ASSERT_TRUE(listing) << listing.error().to_string();
  EXPECT_EQ(listing->schema, 1u);
  EXPECT_EQ(listing->generated_at, "2026-01-01T00:00:00Z");
  EXPECT_TRUE(listing->items.empty());
  EXPECT_TRUE(listing->blocklist.empty());

  // An unknown member is skipped whatever is nested in it, and white space after the document is
  // accepted.
  auto full = read_listing(listing_of(plugin_entry(R"("extra":[1,{"a":null}],)")) + " \n");
  ASSERT_TRUE(full) << full.error().to_string();
  ASSERT_EQ(full->items.size(), 1u);
  const Entry& entry = full->items[0];
  EXPECT_EQ(entry.kind(), ItemKind::plugin);
  const EntryMeta& meta = entry.meta();
  EXPECT_EQ(meta.id, "clock");
  EXPECT_EQ(meta.description, "");
  EXPECT_FALSE(meta.icon);
  // The entry has no requires member at all, so the default list of systems applies while the
  // plivor requirement stays unset.
  EXPECT_EQ(meta.requires_.os, default_requires_os());
  EXPECT_FALSE(meta.requires_.plivor);
  EXPECT_EQ(meta.repo.stars, 0);
  EXPECT_FALSE(meta.repo.archived);
  EXPECT_FALSE(meta.repo.license);
  EXPECT_EQ(entry.commit(), "c");
  EXPECT_EQ(entry.plugin()->source.manifest_sha256, "m");
  // The written form reads back as the same entry.
  auto again = json::from_text<Entry>(json::compact_text(entry));
  // The comparison goes through the written text: writing, reading and writing again has to give
  // the same bytes, defaults included.
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(json::compact_text(*again), json::compact_text(entry));
  EXPECT_EQ(again->plugin()->runtime, plugins::PluginRuntime::python);

  // A theme has no runtime, so the number 42 there is skipped as an unknown member, while a plugin
  // entry with a bad runtime is refused. The unknown x inside source is skipped as well, an empty
  // requires object is accepted, and the repo id and stars are signed, so -1 is kept.
  auto theme = read_listing(listing_of(
      R"({"kind":"theme","runtime":42,"source":{"commit":"c","ref":"r","fileUrl":"f","sha256":"s","x":1},"id":"sand","name":"Sand","version":"1","author":{"login":"o","url":"u"},"repo":{"id":-1,"url":"u","nameWithOwner":"o/r","stars":-1},"path":"t.json","updatedAt":"t","detailSha256":"d","requires":{}})"));
  ASSERT_TRUE(theme) << theme.error().to_string();
  EXPECT_EQ(theme->items[0].kind(), ItemKind::theme);
  EXPECT_EQ(theme->items[0].theme()->source.file_url, "f");
  EXPECT_EQ(theme->items[0].meta().repo.stars, -1);
}

// Every refusal names the first fault with its position; one bad entry refuses the document.
TEST(CatalogListing, FaultsRefuseTheWholeDocument) {
  // Rows with several faults pin the order of the checks. The kind comes first: an entry with
  // nothing but an id reports the missing kind. A plugin then needs its runtime, then its source,
  // then the shared members, so the entry without runtime and source reports runtime, and the last
  // row, which has both, reports id. A theme reports its missing source before its missing name.
  // Null does not stand for an absent member in description, requires or items, and 1.0 is no
  // integer for schema.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[]", "invalid type: sequence, expected struct Listing"},
      {"{}", "missing field `generatedAt`"},
      {R"({"generatedAt":"g","blocklist":[],"blocklist":[]})", "duplicate field `blocklist`"},
      {R"({"generatedAt":"g","items":null})", "invalid type: null, expected a sequence"},
      {R"({"generatedAt":"g","schema":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"generatedAt":"g","schema":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"generatedAt":"g"} x)", "trailing characters"},
      {R"({"generatedAt":"g","blocklist":[1]})", "invalid type: integer `1`, expected struct BlockEntry"},
      {R"({"generatedAt":"g","blocklist":[{"id":"a","reason":"r"}]})", "missing field `kind`"},
      {R"({"generatedAt":"g","blocklist":[{"kind":"plugin","reason":"r"}]})", "missing field `id`"},
      {R"({"generatedAt":"g","blocklist":[{"kind":"Plugin","id":"a","reason":"r"}]})",
       "unknown variant `Plugin`, expected `plugin` or `theme`"},
      {listing_of("3"), "invalid type: integer `3`, expected internally tagged enum Entry"},
      {listing_of(R"({"id":"x"})"), "missing field `kind`"},
      {listing_of(R"({"kind":1})"), "invalid type: integer `1`, expected variant identifier"},
      {listing_of(R"({"kind":"plugin","kind":"plugin"})"), "duplicate field `kind`"},
      {listing_of(plugin_entry(R"("kind":"Plugin",)")), "unknown variant `Plugin`, expected `plugin` or `theme`"},
      {listing_of(plugin_entry("", "", "")), "missing field `runtime`"},
      {listing_of(plugin_entry("", R"("runtime":"python",)", "")), "missing field `source`"},
      {listing_of(plugin_entry("", R"("runtime":"java",)")), "unknown variant `java`, expected `python` or `exec`"},
      {listing_of(plugin_entry("", R"("runtime":null,)")), "invalid type: null, expected variant identifier"},
      {listing_of(plugin_entry(R"("runtime":"exec",)")), "duplicate field `runtime`"},
      {listing_of(plugin_entry("", R"("runtime":"python",)", R"("source":[],)")),
       "invalid type: sequence, expected struct PluginSource"},
      {listing_of(plugin_entry("", R"("runtime":"python",)",
                               R"("source":{"commit":null,"ref":"r","archiveUrl":"a","treeOid":"t","manifestSha256":"m"},)")),
       "invalid type: null, expected a string"},
      {listing_of(plugin_entry("", R"("runtime":"python",)", R"("source":{"commit":"c"},)")), "missing field `ref`"},
      {listing_of(plugin_entry(R"("version":"1.0.0",)")), "duplicate field `version`"},
      {listing_of(plugin_entry(R"("requires":null,)")), "invalid type: null, expected struct Requires"},
      {listing_of(plugin_entry(R"("requires":{"os":null},)")), "invalid type: null, expected a sequence"},
      {listing_of(plugin_entry(R"("description":null,)")), "invalid type: null, expected a string"},
      {listing_of(plugin_entry(R"("icon":3,)")), "invalid type: integer `3`, expected a string"},
      {listing_of(R"({"kind":"theme","id":"x"})"), "missing field `source`"},
      {listing_of(R"({"kind":"plugin","runtime":"exec","source":{"commit":"c","ref":"r","archiveUrl":"a","treeOid":"t","manifestSha256":"m"}})"),
       "missing field `id`"},
  };
  for (const auto& c : cases) {
    auto listing = read_listing(c.text);
    ASSERT_FALSE(listing) << c.text;
    // Only the start is compared, because the position follows the message. The first two rows
    // spell out their position as well.
    EXPECT_TRUE(listing.error().to_string().starts_with(c.message)) << c.text << "\n  " << listing.error().to_string();
    // Every refusal has to carry a position, including those raised inside a nested entry.
    EXPECT_NE(listing.error().to_string().find(" at line "), std::string::npos) << c.text;
  }
  // Inside repo too: the position points into the document, and stars written as 12.0 is no integer.
  auto stars = read_listing(listing_of(plugin_entry(R"("repo":{"id":1,"url":"u","nameWithOwner":"o/r","stars":12.0},)")));
  EXPECT_FALSE(stars);
}

TEST(CatalogListing, FirstMatchingBlockEntryComparesVersionsAsText) {
  // The order of these entries matters: the one for version 1.2.0 stands before the one for all
  // versions, so a search that took the last match would give another reason below.
  auto listing = read_listing(R"({"generatedAt":"g","blocklist":[
    {"kind":"theme","id":"clock","reason":"theme"},
    {"kind":"plugin","id":"clock","reason":"one","version":"1.2.0"},
    {"kind":"plugin","id":"clock","reason":"all","version":null,"extra":true}]})");
  ASSERT_TRUE(listing) << listing.error().to_string();
  const auto& list = listing->blocklist;
  // Two entries fit this version, the exact one and the one with a null version; the earlier one
  // wins. The theme entry with the same id is passed over because the kind differs.
  EXPECT_EQ(find_block(list, ItemKind::plugin, "clock", "1.2.0")->reason, "one");
  // As text 1.2 is not 1.2.0, so the exact entry does not fit and the search goes on to the entry
  // whose null version covers every version.
  EXPECT_EQ(find_block(list, ItemKind::plugin, "clock", "1.2")->reason, "all");
  // An entry without a version member works like one with null: it fits version 9 too.
  EXPECT_EQ(find_block(list, ItemKind::theme, "clock", "9")->reason, "theme");
  // Ids are compared with case, and no match gives a null pointer, so callers have to test the
  // result before using it.
  EXPECT_EQ(find_block(list, ItemKind::plugin, "Clock", "1.2.0"), nullptr);
}

}  // namespace
}  // namespace plivor::store
