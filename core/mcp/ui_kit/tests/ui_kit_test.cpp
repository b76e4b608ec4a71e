// ui_kit through its route over the built-in reference: the index, the sections with the parts
// that ride along, category slices and class lookups, the refusals in their order, and the
// tokens of the theme the configuration names at the call.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/config_store.hpp"
#include "core/files/temp_dir.hpp"
#include "core/mcp/bar_tools/tests/tool_calls.hpp"
#include "core/mcp/registrations.hpp"
#include "core/mcp/ui_kit/kit_documents.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_tool;
using testing::failure;
using testing::keys_of;
using testing::structured;

// Spelled out instead of joined from the name arrays, so renaming or reordering an entry there
// fails the refusal test.
const std::string kUnknownTail =
    "; expected one of all, bestPractices, coverLayouts, snippets, behaviour, conventions, sanitizer, media, "
    "formContract, branding, renderTargets, tileChrome, charts, icons, tokens, classes, or a class category: actions, "
    "content, data, disclosure, feedback, forms, layout, overlays";

// Runs the tool through a real router and server over a temporary directory, which serves both as
// the configuration's home and as the data directory for themes.
class UiKitTool : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_.path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // watcher reads the directory.
    std::ofstream(temp_.path() / "config.json") << R"({"theme": "default"})";
    auto spawned = config::ConfigWatcher::spawn(temp_.path());
    // A fatal failure in SetUp keeps the test body from running, so no test meets a null config_.
    ASSERT_TRUE(spawned) << spawned.error().message();
    config_ = *spawned;
  }
  // Every call builds a new server over the same config_, so a configuration change made in
  // between reaches the next call.
  McpServer server() {
    return McpServer::create_with_routers(temp_.path(), config_, nullptr, nullptr, nullptr,
                                          capture::make_capture_channel(), build_tool_router(), PromptRouter{});
  }
  json ok(const json& arguments) { return structured(call_tool(server(), "ui_kit", arguments)); }
  RpcError refused(const json& arguments) { return failure(call_tool(server(), "ui_kit", arguments)); }

  const json& contract() const { return bundled_kit().contract(); }

  // Declared before config_, so the fixture gives up its watcher before the directory object is
  // destroyed.
  files::TempDir temp_{"plivor-ui-kit-tool"};
  std::shared_ptr<config::ConfigWatcher> config_;
};

// In sorted order, as the key lists are compared by position. `sections` occurs in the index only;
// section and class answers leave it out.
const std::vector<std::string> kIndexKeys = {"behaviour",   "classCategories", "coverLayouts", "designRules",
                                             "sections",    "tileSizing",      "version"};

// A null parameter counts as absent, so both forms ask for the index and neither runs into the
// refusal for giving both.
TEST_F(UiKitTool, TheIndexIsAnsweredWithoutArgumentsOrWithBothNull) {
  for (const json& arguments : {json::object(), json{{"sections", nullptr}, {"classes", nullptr}}}) {
    const json index = ok(arguments);
    EXPECT_EQ(keys_of(index), kIndexKeys) << arguments;
    // The outer `sections` is the index object; the inner one is the contract's own map of section
    // names.
    EXPECT_EQ(index["sections"]["sections"], contract()["sections"]);
    EXPECT_EQ(index["sections"]["snippets"].size(), 21u);
    EXPECT_TRUE(std::ranges::is_sorted(index["sections"]["snippets"]));
    EXPECT_EQ(index["sections"]["how"],
              "Pass sections (1-4 names below, or a class category) for the full text of those parts, or classes for "
              "exact class names. A build starts with "
              "ui_kit(sections=[\"coverLayouts\",\"bestPractices\",\"<category>\",\"snippets\"]).");
    EXPECT_EQ(keys_of(index["behaviour"]), (std::vector<std::string>{"fullExamples", "hooks", "stateNote", "what"}));
    EXPECT_EQ(keys_of(index["coverLayouts"]), (std::vector<std::string>{"full", "layouts", "what"}));
    // A layout's purpose appears in full, unlike a hook's description, which is cut to its first
    // sentence.
    EXPECT_EQ(index["coverLayouts"]["layouts"][0], "basic \u2014 " + contract()["coverLayouts"]["layouts"][0]["purpose"].get<std::string>());
  }
  // Here the call carries no arguments at all, which is a different request from one with an empty
  // object.
  EXPECT_EQ(keys_of(structured(call_tool(server(), "ui_kit", std::nullopt))), kIndexKeys);
}

TEST_F(UiKitTool, SectionsBringTheirPartsAndTheirRiders) {
  const std::vector<std::string> always = {"behaviour", "coverLayouts", "designRules", "tileSizing", "version"};
  // Adds the five parts present in every section answer and sorts the whole, to match the sorted
  // keys of a JSON object.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), always.begin(), always.end());
    std::ranges::sort(more);
    return more;
  };
  struct Case {
    std::vector<std::string> sections;
    std::vector<std::string> keys;
  };
  // Each case names the parts a section brings beyond its own text: `icons` also brings charts,
  // and an answer with classes brings classCategories. Repeating `behaviour` four times is
  // accepted, since the limit counts entries and not distinct names, and it adds no key because
  // behaviour is there anyway.
  const std::vector<Case> cases = {
      {{"icons"}, with({"charts", "icons", "iconsUsage"})},
      {{"data"}, with({"charts", "classCategories", "classes"})},
      {{"conventions"}, with({"branding", "conventions", "renderTargets", "tileChrome"})},
      {{"sanitizer"}, with({"branding", "formContract", "media", "sanitizer"})},
      {{"classes", "forms"}, with({"classCategories", "classes", "formContract"})},
      {{"content"}, with({"classCategories", "classes", "media"})},
      {{"tokens"}, with({"tokenContract", "tokens"})},
      {{"behaviour", "behaviour", "behaviour", "behaviour"}, with({})},
      {{"all"},
       with({"bestPractices", "branding", "charts", "classCategories", "classes", "conventions", "formContract", "icons",
             "iconsUsage", "media", "renderTargets", "sanitizer", "snippets", "tileChrome", "tokenContract", "tokens"})},
  };
  for (const auto& c : cases) {
    const json answer = ok(json{{"sections", c.sections}});
    EXPECT_EQ(keys_of(answer), c.keys) << json(c.sections);
  }
  const json data = ok(json{{"sections", {"data"}}});
  // 17 core entries and 77 from the census.
  ASSERT_EQ(data["classes"].size(), 94u);
  for (std::size_t i = 0; i < 94; ++i) {
    EXPECT_EQ(data["classes"][i]["category"], "data");
    // 17 core entries first, in document order, then the census.
    const json& core = contract()["classes"];
    // Position and origin have to agree: indexes 0 to 16 are found in the contract and 17 to 93
    // are not. This relies on no class being in both documents.
    EXPECT_EQ(i < 17, std::find(core.begin(), core.end(), data["classes"][i]) != core.end()) << i;
  }
  // No core class is in this category, so all 53 come from the census.
  EXPECT_EQ(ok(json{{"sections", {"overlays"}}})["classes"].size(), 53u);
  // `classes` wins over a category beside it: the answer is the full list of 74 + 295 entries, not
  // the 62 of `forms`.
  EXPECT_EQ(ok(json{{"sections", {"classes", "forms"}}})["classes"].size(), 369u);
  // Two categories come interleaved as the list holds them.
  const json two = ok(json{{"sections", {"layout", "actions"}}})["classes"];
  // Core and census counts of layout, then of actions, 63 in all.
  EXPECT_EQ(two.size(), 17u + 17u + 11u + 18u);
  EXPECT_EQ(two[0]["name"], "pv-root");
  EXPECT_EQ(two[1]["name"], "pv-scroll");
  const json all = ok(json{{"sections", {"all"}}});
  // `all` gives the contract's 74 core classes only; the census needs `classes`, a category or an
  // exact name.
  EXPECT_EQ(all["classes"], contract()["classes"]);
  // Even the complete answer keeps behaviour in its compact form; the full text below comes only
  // when the section is named.
  EXPECT_EQ(keys_of(all["behaviour"]), (std::vector<std::string>{"fullExamples", "hooks", "stateNote", "what"}));
  const json full = ok(json{{"sections", {"behaviour", "coverLayouts"}}});
  EXPECT_EQ(full["behaviour"], contract()["behaviour"]);
  EXPECT_EQ(full["coverLayouts"], contract()["coverLayouts"]);
}

TEST_F(UiKitTool, ClassLookupsAreExactAndGiveOneCopyPerName) {
  const json one = ok(json{{"classes", {"pv-card"}}});
  EXPECT_EQ(keys_of(one), (std::vector<std::string>{"behaviour", "classCategories", "classes", "coverLayouts",
                                                     "designRules", "tileSizing", "version"}));
  ASSERT_EQ(one["classes"].size(), 1u);
  EXPECT_EQ(one["classes"][0]["name"], "pv-card");
  // The answer follows the request, one entry per name asked for, so a repeated name gives a
  // repeated entry and the positions match.
  const json twice = ok(json{{"classes", {"pv-card", "pv-chip", "pv-card"}}});
  ASSERT_EQ(twice["classes"].size(), 3u);
  EXPECT_EQ(twice["classes"][0], twice["classes"][2]);
  EXPECT_EQ(twice["classes"][1]["category"], "actions");
}

// Several cases break two rules at once, which pins the order of the checks as well as their
// texts.
TEST_F(UiKitTool, RefusalsComeInTheirOrderWithTheirTexts) {
  struct Case {
    json arguments;
    std::string message;
  };
  const std::string alternatives = "sections and classes are alternative ui_kit lookups; pass only one";
  const std::string count = "sections must contain between 1 and 4 entries";
  const std::string with_all = "sections cannot combine all with another section; all alone is the complete contract";
  const std::string class_tail =
      "; names are exact and omit the leading dot \u2014 use sections=[\"classes\"] or a category section to discover them";
  // Two empty lists get the refusal for giving both, not the one for the count. `Icons` with `all`
  // is refused for the combination before the unknown name is noticed. Unknown names are reported
  // in request order with their repeats, while known ones such as `icons` are left out. Matching
  // is exact: neither other letter case, a leading dot nor a prefix such as `pv-c` finds a class.
  const std::vector<Case> cases = {
      {{{"sections", json::array()}, {"classes", json::array()}}, alternatives},
      {{{"sections", {"icons"}}, {"classes", {"pv-card"}}}, alternatives},
      {{{"sections", json::array()}}, count},
      {{{"sections", {"icons", "charts", "media", "snippets", "tokens"}}}, count},
      {{{"sections", {"all", "icons"}}}, with_all},
      {{{"sections", {"Icons", "all"}}}, with_all},
      {{{"sections", {"Icons"}}}, "unknown section(s) Icons" + kUnknownTail},
      {{{"sections", {"nope", "icons", "other", "nope"}}}, "unknown section(s) nope, other, nope" + kUnknownTail},
      {{{"classes", json::array()}}, "classes must contain at least one exact class name"},
      {{{"classes", {".pv-card"}}}, "unknown UI-kit class name(s): .pv-card" + class_tail},
      {{{"classes", {"PV-CARD", "pv-card", "pv-c", "PV-CARD"}}}, "unknown UI-kit class name(s): PV-CARD, pv-c, PV-CARD" + class_tail},
  };
  for (const auto& c : cases) {
    const RpcError e = refused(c.arguments);
    EXPECT_EQ(e.code, kInvalidParams) << c.arguments;
    EXPECT_EQ(e.message, c.message) << c.arguments;
  }
  // An extra member, a string in place of a list and a number as a class name all fail while the
  // parameters are read, before any lookup rule applies. Only the start of the message is pinned.
  for (const json& bad : {json{{"sections", {"icons"}}, {"x", 1}}, json{{"sections", "icons"}}, json{{"classes", {1}}}}) {
    const RpcError e = refused(bad);
    EXPECT_EQ(e.code, kInvalidParams) << bad;
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
  }
}

// The expected values come from the same resolver over the same directory, so the test is about
// which theme is chosen and when, not about the token values.
TEST_F(UiKitTool, TokensAreTheActiveThemesResolvedAtEachCall) {
  const json first = ok(json{{"sections", {"tokens"}}});
  EXPECT_EQ(first["tokens"], json(themes::resolve_theme_tokens(temp_.path(), "default")));
  EXPECT_EQ(first["tokenContract"],
            "theme_get() \u2014 compact authoring overview; use its contractPath parameter for token definitions, "
            "schemas and reference themes");
  auto changed = config_->update(
      [](const config::PlivorConfig& now) -> std::expected<std::pair<config::PlivorConfig, bool>, std::string> {
        // Works on a copy of the current configuration, so everything but the theme is carried
        // over.
        auto next = now;
        next.theme = "terminal";
        return std::pair{std::move(next), true};
      });
  ASSERT_TRUE(changed);
  const json second = ok(json{{"sections", {"tokens"}}});
  EXPECT_EQ(second["tokens"], json(themes::resolve_theme_tokens(temp_.path(), "terminal")));
  // Without this, two themes with equal tokens would let an answer kept from the first call pass
  // the check above.
  EXPECT_NE(second["tokens"], first["tokens"]);
}

}  // namespace
}  // namespace plivor::mcp
