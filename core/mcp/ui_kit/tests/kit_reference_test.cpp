// The built-in UI kit reference against the code it describes: its counts and shapes, no class
// named twice across the two documents, every class a selector of the kit stylesheet, every icon
// one the front end draws, and the sanitiser lists equal to the front end's tables.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/mcp/ui_kit/kit_documents.hpp"
#include "core/mcp/ui_kit/ui_kit.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened reads as an empty string, so the callers' own checks have to catch
// a wrong path.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
const fs::path source(plivor::source_dir());

// The streamed error() is evaluated only when the expectation fails, which matters because a
// successful result holds no error. A failed parse gives null, and the test goes on.
json parsed(std::string_view text) {
  auto value = plivor::json::parse(text);
  EXPECT_TRUE(value) << value.error().to_string();
  return value ? *value : json();
}

// Plain nlohmann::json sorts its object keys, so the written order can be seen only through the
// ordered parser. An empty `member` means the document itself, otherwise the object under that
// key.
std::vector<std::string> keys_in_order(std::string_view text, const std::string& member = "") {
  auto ordered = plivor::json::parse_ordered(text);
  EXPECT_TRUE(ordered);
  const auto& object = member.empty() ? *ordered : (*ordered)[member];
  std::vector<std::string> keys;
  for (const auto& [key, _] : object.items()) keys.push_back(key);
  return keys;
}

// A set drops order and repeats, so equality of two sets shows the same members only; a repeated
// entry needs a separate size check.
std::set<std::string> as_set(const json& list) { return {list.begin(), list.end()}; }

// Each test gets a new fixture and so its own parse of the texts, apart from the cached documents
// behind bundled_kit(). The members are mutable because the tests index them with [].
class KitReference : public ::testing::Test {
 protected:
  json contract_ = parsed(bundled_kit_contract_text());
  json census_ = parsed(bundled_kit_census_text());
  json tables_ = parsed(read(source / "shell/src/plugins/markup-tables.json"));
};

TEST_F(KitReference, TheContractHasItsKeysInOrderWithTheirCounts) {
  EXPECT_EQ(keys_in_order(bundled_kit_contract_text()),
            (std::vector<std::string>{"version", "sections", "designRules", "bestPractices", "classes",
                                      "classCategories", "icons", "iconsUsage", "charts", "conventions",
                                      "renderTargets", "sanitizer", "media", "formContract", "branding",
                                      "tileChrome", "snippets", "tileSizing", "coverLayouts", "behaviour"}));
  // On a mutable json, [] inserts null for a missing key, and null has size 0. A part that is gone
  // therefore fails its count below instead of stopping the run.
  EXPECT_EQ(contract_["version"], 1);
  EXPECT_EQ(keys_in_order(bundled_kit_contract_text(), "sections"),
            (std::vector<std::string>{"bestPractices", "coverLayouts", "snippets", "behaviour", "conventions",
                                      "sanitizer", "media", "formContract", "branding", "renderTargets",
                                      "tileChrome", "charts", "icons", "tokens", "classes", "all", "actions", "forms",
                                      "data", "content", "layout", "overlays", "feedback", "disclosure"}));
  EXPECT_EQ(keys_in_order(bundled_kit_contract_text(), "classCategories"),
            (std::vector<std::string>{"note", "actions", "forms", "data", "content", "layout", "overlays", "feedback",
                                      "disclosure"}));
  EXPECT_EQ(contract_["designRules"].size(), 6u);
  const std::map<std::string, std::size_t> practices = {{"workflow", 4}, {"hierarchy", 3}, {"states", 3},
                                                        {"accessibility", 3}, {"themeAndMotion", 3}, {"media", 4},
                                                        {"verification", 6}, {"forms", 6}};
  // With the number of groups equal and a nonzero count demanded of each named group, neither a
  // missing nor an extra group can pass.
  ASSERT_EQ(contract_["bestPractices"].size(), practices.size());
  for (const auto& [group, count] : practices) EXPECT_EQ(contract_["bestPractices"][group].size(), count) << group;
  EXPECT_EQ(contract_["icons"].size(), 131u);
  EXPECT_EQ(contract_["charts"].size(), 7u);
  EXPECT_EQ(contract_["conventions"].size(), 9u);
  for (const auto& [key, convention] : contract_["conventions"].items())
    EXPECT_EQ(convention.size(), 3u) << key;
  EXPECT_EQ(contract_["renderTargets"].size(), 4u);
  EXPECT_EQ(contract_["sanitizer"].size(), 18u);
  EXPECT_EQ(contract_["media"].size(), 20u);
  EXPECT_EQ(contract_["formContract"].size(), 4u);
  EXPECT_EQ(contract_["branding"].size(), 5u);
  EXPECT_EQ(contract_["tileChrome"].size(), 4u);
  EXPECT_EQ(contract_["snippets"].size(), 21u);
  EXPECT_EQ(contract_["tileSizing"]["scenarios"].size(), 7u);
  EXPECT_EQ(contract_["coverLayouts"]["layouts"].size(), 9u);
  for (const auto& layout : contract_["coverLayouts"]["layouts"]) EXPECT_EQ(layout.size(), 7u) << layout["id"];
  EXPECT_EQ(contract_["behaviour"]["hooks"].size(), 24u);
  // `tokens` is a section name without a member in either document: its values come from the
  // resolved theme. contains() is used because [] would add the key.
  EXPECT_FALSE(contract_.contains("tokens"));
  EXPECT_FALSE(census_.contains("tokens"));
}

// The totals agree with the table below: the first numbers add up to 74 and the second to 295,
// which makes 369 classes in the combined list.
TEST_F(KitReference, ClassesAreNamedOnceAcrossBothDocumentsInEightCategories) {
  ASSERT_EQ(contract_["classes"].size(), 74u);
  ASSERT_EQ(census_["classes"].size(), 295u);
  EXPECT_EQ(keys_in_order(bundled_kit_census_text()), (std::vector<std::string>{"generatedBy", "classes"}));
  // Each pair is the core count, then the census count. For `data` that is 17 and 77, so a lookup
  // of that category gives 94 entries.
  const std::map<std::string, std::pair<std::size_t, std::size_t>> counts = {
      {"actions", {11, 18}}, {"content", {16, 47}}, {"data", {17, 77}},  {"disclosure", {2, 12}},
      {"feedback", {4, 16}}, {"forms", {7, 55}},    {"layout", {17, 17}}, {"overlays", {0, 53}}};
  std::map<std::string, std::pair<std::size_t, std::size_t>> seen;
  std::set<std::string> names;
  // An ASSERT inside this lambda returns from the lambda only. The rest of the list is then
  // skipped, and the counts compared afterwards come out short as well.
  auto walk = [&](const json& list, bool core) {
    for (const auto& entry : list) {
      ASSERT_EQ(entry.size(), 4u) << entry.dump();
      for (const char* key : {"name", "purpose", "example", "category"}) ASSERT_TRUE(entry[key].is_string()) << entry.dump();
      const std::string category = entry["category"];
      ASSERT_TRUE(counts.contains(category)) << entry.dump();
      // The conditional yields a reference to one half of the pair, so the increment lands in the
      // map; a category seen for the first time starts at zero for both.
      ++(core ? seen[category].first : seen[category].second);
      // `names` is shared by both walks, so this finds a repeat within one document as well as
      // across the two.
      EXPECT_TRUE(names.insert(entry["name"]).second) << "named twice: " << entry["name"];
    }
  };
  walk(contract_["classes"], true);
  walk(census_["classes"], false);
  for (const auto& [category, count] : counts) EXPECT_EQ(seen[category], count) << category;
  // The census is sorted by category, then by name.
  std::vector<std::pair<std::string, std::string>> order;
  // Pairs compare by category first and by name only when the categories are equal, which is the
  // order the census has to keep.
  for (const auto& e : census_["classes"]) order.emplace_back(e["category"], e["name"]);
  EXPECT_TRUE(std::ranges::is_sorted(order));
}

// The check runs one way: a documented class must exist in the stylesheets, while a selector
// without an entry is not reported.
TEST_F(KitReference, EveryClassIsASelectorOfTheKitStylesheet) {
  std::string css = read(source / "shell/src/kit/ui-kit.css") + read(source / "shell/src/kit/kit-components.css");
  // Comments go first, so that a class mentioned only in one does not count as a selector. The
  // lazy match ends at the nearest closing mark, and [\s\S] also spans line breaks, which a plain
  // dot would not.
  css = std::regex_replace(css, std::regex(R"(/\*[\s\S]*?\*/)"), "");
  std::set<std::string> selectors;
  // The capture leaves out the leading dot, as the entries' names do: `.pv-card:hover` gives
  // `pv-card`. Only names starting with `pv-` or `is-` are taken.
  const std::regex klass(R"(\.((?:pv|is)-[A-Za-z0-9_-]+))");
  // The iterator refers to `css` and `klass` without copying them, so both have to stay alive and
  // unchanged through the loop.
  for (auto it = std::sregex_iterator(css.begin(), css.end(), klass); it != std::sregex_iterator(); ++it)
    selectors.insert((*it)[1]);
  // There are 74 + 295 = 369 documented classes. Stopping here when too few selectors were found
  // keeps an unreadable stylesheet from producing one failure per class.
  ASSERT_GT(selectors.size(), 369u);
  for (const json* list : {&contract_["classes"], &census_["classes"]})
    for (const auto& entry : *list) EXPECT_TRUE(selectors.contains(entry["name"])) << entry["name"];
}

TEST_F(KitReference, IconsAndSanitizerListsAreTheFrontEndsTables) {
  EXPECT_EQ(as_set(contract_["icons"]), as_set(tables_["icons"]));
  // Only the contract's own list has to be sorted; the comparison above ignores the order of the
  // front end's table.
  EXPECT_TRUE(std::ranges::is_sorted(contract_["icons"]));
  const json& sanitizer = contract_["sanitizer"];
  EXPECT_EQ(keys_in_order(bundled_kit_contract_text(), "sanitizer"),
            (std::vector<std::string>{"allowedTags", "droppedTags", "allowedAttrs", "dataAttrPattern", "inputTypes",
                                      "inputAttrs", "unwrappedNote", "imgSrcRule", "reporting", "svgTags",
                                      "nativeInteractionAttrs", "commandValues", "nativeInteraction", "svg", "forms",
                                      "svgAttrs", "buttonTypes", "perTagAttrs"}));
  // These ten members are lists with a counterpart of the same key in the front end's tables. The
  // size is checked beside the set, since a repeated entry would leave the set unchanged.
  const std::map<std::string, std::size_t> sizes = {{"allowedTags", 80}, {"droppedTags", 7},  {"allowedAttrs", 33},
                                                    {"inputTypes", 16},  {"inputAttrs", 18},  {"svgTags", 15},
                                                    {"nativeInteractionAttrs", 6}, {"commandValues", 6},
                                                    {"svgAttrs", 42},    {"buttonTypes", 3}};
  for (const auto& [key, size] : sizes) {
    EXPECT_EQ(sanitizer[key].size(), size) << key;
    EXPECT_EQ(as_set(sanitizer[key]), as_set(tables_["sanitizer"][key])) << key;
  }
  EXPECT_EQ(sanitizer["dataAttrPattern"], tables_["sanitizer"]["dataAttrPattern"]);
  EXPECT_EQ(sanitizer["perTagAttrs"].size(), 3u);
  const json& media = contract_["media"];
  for (const char* key : {"videoAttrs", "audioAttrs", "sourceAttrs", "trackAttrs", "trackKinds"})
    EXPECT_EQ(as_set(media[key]), as_set(tables_["media"][key])) << key;
  // These three are compared as whole values, so here a difference in order counts too if the
  // value is a list.
  for (const char* key : {"embedAllow", "embedSandbox", "embedReferrerPolicy"}) EXPECT_EQ(media[key], tables_["media"][key]);
  EXPECT_EQ(media["examples"].size(), 4u);
  EXPECT_EQ(media["appIdentity"], "https://plivor.localhost");
}

// Eight of the 24 hooks keep their description whole in the index; the other 16 lose everything
// from the first full stop that a space follows.
TEST_F(KitReference, EightHooksAreOneSentenceAndTheOthersAreCutAfterTheFirst) {
  const std::set<std::string> whole = {"data-pv-number",   "data-pv-password-toggle", "data-pv-compare",
                                       "data-pv-dropdown", "data-pv-menubar",         "data-pv-lightbox",
                                       "data-pv-otp",      "data-pv-daterange"};
  // Empty parameters ask for the index. The empty token callback is fine, because only an answer
  // with tokens would consult it.
  auto index = ui_kit_answer(bundled_kit(), {}, {});
  ASSERT_TRUE(index && index->behaviour);
  const json& lines = (*index->behaviour)["hooks"];
  const json& hooks = contract_["behaviour"]["hooks"];
  // The loop pairs hook and line by position. The line builder skips entries without both strings,
  // so a shorter result would shift every later pair.
  ASSERT_EQ(lines.size(), 24u);
  for (std::size_t i = 0; i < hooks.size(); ++i) {
    const std::string hook = hooks[i]["hook"], what = hooks[i]["what"], line = lines[i];
    ASSERT_TRUE(hooks[i]["example"].is_string());
    // This holds both ways: a listed hook must have no inner sentence end, and an unlisted one
    // must have one. A full stop at the very end does not count, as no space follows it.
    EXPECT_EQ(what.find(". ") == std::string::npos, whole.contains(hook)) << hook;
    const std::string head = hook + " \u2014 ";
    // This has to stop the test on failure, because substr below throws when the line is shorter
    // than the head.
    ASSERT_TRUE(line.starts_with(head)) << line;
    // A description "Opens it. Closes it." is expected as "Opens it", without the full stop.
    EXPECT_EQ(line.substr(head.size()), whole.contains(hook) ? what : what.substr(0, what.find(". "))) << hook;
  }
  EXPECT_EQ((*index->cover_layouts)["layouts"].size(), 9u);
}

TEST(KitDocumentsParse, AnUnparsableDocumentCountsAsNull) {
  // KitDocuments keeps views of its texts; string literals live for the whole program, so nothing
  // dangles.
  const KitDocuments broken_contract("{", R"({"classes":[{"name":"pv-x","category":"data"}]})");
  EXPECT_TRUE(broken_contract.contract().is_null());
  EXPECT_EQ(broken_contract.classes().size(), 1u);
  auto index = ui_kit_answer(broken_contract, {}, {});
  ASSERT_TRUE(index);
  EXPECT_EQ(index->version, 1u);
  // `how` is taken from the answer itself, so this pins only the other two members and that there
  // are no more: null sections and an empty snippet list.
  EXPECT_EQ(*index->sections, (json{{"how", (*index->sections)["how"]}, {"sections", nullptr}, {"snippets", json::array()}}));
  // Parts taken from a contract that is no object stay unset instead of turning into null.
  EXPECT_FALSE(index->behaviour || index->cover_layouts || index->design_rules || index->class_categories);
  // The lookup still works, since the combined list then consists of the census alone.
  auto found = ui_kit_answer(broken_contract, UiKitParams{.classes = std::vector<std::string>{"pv-x"}}, {});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->classes->size(), 1u);
  // The reverse case: with the census unreadable, the contract's one class remains.
  const KitDocuments broken_census(R"({"version":2,"classes":[{"name":"pv-a","category":"data"}]})", "[");
  EXPECT_EQ(broken_census.classes().size(), 1u);
}

}  // namespace
}  // namespace plivor::mcp
