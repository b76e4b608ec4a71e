/*
 * Checks the built-in token documents against each other and against the default theme. The census
 * describes component and internal tokens, the contract describes the base tokens and the settings
 * a theme may set, and their names and defaults have to agree. Adding or removing a token
 * therefore means updating the fixed counts here. The last tests cover a document that does not
 * parse and a first use from several threads.
 */
#include "core/themes/token_documents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "core/logging/capture.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::themes {
namespace {

int count_if_records(const nlohmann::json& section, auto pred) {
  int n = 0;
  for (const auto& [name, record] : section.items()) n += pred(record) ? 1 : 0;
  return n;
}

TEST(TokenDocuments, CensusHoldsItsStatedCounts) {
  const nlohmann::json& census = component_token_census();
  // A document that fails to parse is null, and the lookups by key below need an object, so the
  // test stops here.
  ASSERT_TRUE(census.is_object());
  const auto& pub = census["publicComponentTokens"];
  const auto& internal = census["internalTokens"];
  EXPECT_EQ(pub.size(), 278u);
  EXPECT_EQ(internal.size(), 59u);
  // Leaves 20 of the 278 public tokens that a theme cannot set.
  EXPECT_EQ(count_if_records(pub, [](const auto& r) { return r["themeable"] == true; }), 258);
  EXPECT_EQ(count_if_records(internal, [](const auto& r) { return r["themeable"] == false && r["nonThemeable"] == true; }), 59);
  std::map<std::string, int> types;
  for (const auto& [n, r] : pub.items()) ++types[r["type"].get<std::string>()];
  // These four types add up to 257, so 21 of the 278 tokens have a type that is not counted here.
  EXPECT_EQ(types["dimension"], 173);
  EXPECT_EQ(types["number"], 49);
  EXPECT_EQ(types["color"], 21);
  EXPECT_EQ(types["percentage"], 14);
  for (const auto& [n, r] : pub.items()) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(find_base_token(n)) << "census and contract share a name";
    EXPECT_FALSE(internal.contains(n));
    // A token has either one fixed default or contextual ones: a null default must come with
    // `contextualDefaults`, and a set default without it.
    EXPECT_EQ(r["default"].is_null(), r.contains("contextualDefaults"));
    // Position 5 is just after `--pv-`. For `--pv-accordion-gap` the next dash is at 14, so 9
    // characters are taken and the group is `component.accordion`.
    EXPECT_EQ(r["group"], "component." + n.substr(5, n.find('-', 5) - 5));
  }
  const auto& semibold = pub["--pv-weight-semibold"]["allowed"];
  EXPECT_EQ(semibold["minimum"], 1);
  EXPECT_EQ(semibold["maximum"], 1000);
}

TEST(TokenDocuments, ContractMatchesTheDefaultTheme) {
  const nlohmann::json& contract = theme_contract();
  ASSERT_TRUE(contract.is_object());
  const auto& base = contract["baseTokens"];
  ASSERT_EQ(base.size(), 111u);
  // `value` falls back to an empty string, so tokens without an alpha rule are simply not counted.
  EXPECT_EQ(count_if_records(base, [](const auto& r) { return r["allowed"].value("alpha", "") == "opaque"; }), 12);
  const TokenMap& defaults = default_bundled_theme();
  ASSERT_EQ(defaults.size(), 111u);
  for (const auto& [name, record] : base.items()) {
    // With both sizes fixed at 111, finding every contract name in the defaults proves that the
    // two sets of names are equal.
    ASSERT_TRUE(defaults.contains(name)) << name;
    EXPECT_EQ(record["default"], defaults.at(name)) << name;
  }
  const auto& paths = contract["settings"]["allowedPaths"];
  const BundledTheme* def = find_bundled_theme("default");
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(paths.size(), 24u);
  EXPECT_EQ(def->document.settings.size(), 24u);
  for (const auto& [path, record] : paths.items()) EXPECT_EQ(record["default"], def->document.settings[path]) << path;
  EXPECT_EQ(contract["settings"]["forbidden"].size(), 4u);
}

TEST(TokenDocuments, LookupsAreExact) {
  EXPECT_NE(find_base_token("--pv-accent"), nullptr);
  // A different case and a trailing space miss, and so does a census token, since only base tokens
  // are searched.
  for (const char* name : {"--PV-ACCENT", "--pv-accent ", "--pv-accordion-gap"}) EXPECT_EQ(find_base_token(name), nullptr) << name;
  const auto base = theme_contract_lookup("baseTokens");
  ASSERT_EQ(base.size(), 111u);
  EXPECT_EQ(base.front(), "--pv-accent");
  EXPECT_EQ(base.back(), "--pv-window-bg");
  EXPECT_TRUE(std::is_sorted(base.begin(), base.end()));
  EXPECT_EQ(theme_contract_lookup("internalTokens").size(), 59u);
  EXPECT_EQ(theme_contract_lookup("publicComponentTokens").size(), 278u);
  // `settings` exists in the contract but is not a token section, so it gives an empty list just
  // as an unknown name does.
  for (const char* section : {"generatedBy", "settings", "nope"}) EXPECT_TRUE(theme_contract_lookup(section).empty()) << section;
}

TEST(TokenDocuments, BrokenDocumentIsNullWithOneError) {
  logging::ScopedCapture capture;
  // The object itself is valid; the text after it makes the whole document invalid.
  const nlohmann::json value = parse_builtin_document("{\"a\": 1} x", "bundled theme contract is invalid");
  EXPECT_TRUE(value.is_null());
  const auto events = capture.find("plivor_core::themes::contract", "bundled theme contract is invalid");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].field("error"), nullptr);
  EXPECT_EQ(capture.events().size(), 1u);
}

TEST(TokenDocuments, ConcurrentFirstUseParsesOnce) {
  std::atomic<bool> go{false};
  // Sized up front, so each thread writes its own slot and needs no lock; the slots are read only
  // after the joins.
  std::vector<const nlohmann::json*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread spins until the flag is set, so that the first calls overlap as closely as
    // possible.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = i % 2 ? &theme_contract() : &component_token_census();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  // Even slots hold the census and odd ones the contract: slot 5 is compared with slot 1. Equal
  // addresses mean that every thread got the same object.
  for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 2]);
}

}  // namespace
}  // namespace plivor::themes
