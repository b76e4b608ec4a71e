// theme_get over the built-in theme contract and themes, and the contract walk over an injected
// contract whose sizes sit exactly at the budget.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "core/mcp/tests/tool_server_fixture.hpp"
#include "core/mcp/theme_tools/theme_tools.hpp"

namespace plivor::mcp {
namespace {

using nlohmann::json;
using testing::write_file;

// Reduces an index answer to its pointers, in the order they were served.
std::vector<std::string> paths_of(const json& index) {
  std::vector<std::string> out;
  for (const json& entry : index["entries"]) out.push_back(entry["path"]);
  return out;
}

class ThemeGet : public testing::ToolServerTest {
 protected:
  // Goes through the tool's route, so argument decoding is covered too, and keeps only the
  // contract part of the answer.
  json contract(const json& arguments) { return ok("theme_get", arguments)["contract"]; }
};

TEST_F(ThemeGet, WithoutArgumentsTheConfiguredThemeAndTheOverview) {
  const json answer = ok("theme_get", std::nullopt);
  EXPECT_EQ(answer["name"], "default");
  EXPECT_EQ(answer["baseTheme"], "default");
  EXPECT_FALSE(answer.contains("meta"));
  EXPECT_EQ(answer["tokens"].size(), 111u);
  EXPECT_EQ(answer["settings"].size(), 24u);
  const json& overview = answer["contract"];
  std::vector<std::string> keys;
  for (const auto& [key, _] : overview.items()) keys.push_back(key);
  // The eight copied members plus paths, sorted because the JSON object keeps its keys in order.
  EXPECT_EQ(keys, (std::vector<std::string>{"baseThemes", "fonts", "hierarchy", "paths", "responsiveBreakpoints", "settings",
                                            "themeFormat", "transparency", "version"}));
  // All 17 members of the full contract, among them those that build_full_contract adds, such as
  // canonicalTokenNames and referenceThemes.
  EXPECT_EQ(overview["paths"], json::parse(R"(["/baseThemes","/baseTokens","/canonicalTokenNames","/componentTokenMetadata",
    "/configSchema","/fonts","/hierarchy","/internalTokens","/publicComponentTokens","/referenceThemes",
    "/responsiveBreakpoints","/settings","/sourceOfTruth","/themeFormat","/themeSchema","/transparency","/version"])"));
  // Offset 0 without a path is the same as no offset; any later offset needs a path to page
  // through.
  EXPECT_EQ(contract({{"offset", 0}}), overview);
  const RpcError e = error("theme_get", json{{"offset", 5}, {"name", "paper"}});
  EXPECT_EQ(e.code, kInvalidParams);
  EXPECT_EQ(e.message, "offset needs contractPath");
}

TEST_F(ThemeGet, TheWholeContractAndItsLargeSectionsArePagedIndexes) {
  // An empty path is not the same as no path: it selects the whole contract, which is over the
  // budget and so comes as an index instead of the overview.
  const json whole = contract({{"contractPath", ""}});
  EXPECT_EQ(whole["kind"], "index");
  EXPECT_EQ(whole["path"], "");
  EXPECT_EQ(whole["total"], 17);
  EXPECT_TRUE(whole["nextOffset"].is_null());
  EXPECT_EQ(paths_of(whole).front(), "/baseThemes");
  // Skipping 10 of the 17 members leaves these seven.
  const json tail = contract({{"contractPath", ""}, {"offset", 10}});
  EXPECT_EQ(paths_of(tail), (std::vector<std::string>{"/responsiveBreakpoints", "/settings", "/sourceOfTruth", "/themeFormat",
                                                      "/themeSchema", "/transparency", "/version"}));

  // The 111 base tokens take two pages, 100 and then 11. The first names 100 as the next offset,
  // the last names none.
  const json first = contract({{"contractPath", "/baseTokens"}});
  EXPECT_EQ(first["entries"].size(), 100u);
  EXPECT_EQ(paths_of(first).front(), "/baseTokens/--pv-accent");
  EXPECT_EQ(first["total"], 111);
  EXPECT_EQ(first["nextOffset"], 100);
  const json last = contract({{"contractPath", "/baseTokens"}, {"offset", 100}});
  EXPECT_EQ(last["entries"].size(), 11u);
  EXPECT_TRUE(last["nextOffset"].is_null());
  // An offset equal to the total is already past the end, so it is an error and not an empty page.
  EXPECT_EQ(error("theme_get", json{{"contractPath", "/baseTokens"}, {"offset", 111}}).message,
            "offset is past the end of the child-path index");

  // 278 tokens make pages of 100, 100 and 78; the default-constructed json in the last row is the
  // null that ends the paging.
  for (const auto& [offset, count, next] : {std::tuple{0, 100u, json(100)}, {100, 100u, json(200)}, {200, 78u, json()}}) {
    const json page = contract({{"contractPath", "/publicComponentTokens"}, {"offset", offset}});
    EXPECT_EQ(page["entries"].size(), count);
    EXPECT_EQ(page["total"], 278);
    EXPECT_EQ(page["nextOffset"], next);
  }
  const json internal = contract({{"contractPath", "/internalTokens"}});
  // An index can fit on one page: it is the size of the text, not the number of children, that
  // decides between index and whole value.
  EXPECT_EQ(internal["entries"].size(), 59u);
  EXPECT_TRUE(internal["nextOffset"].is_null());

  const json themes = contract({{"contractPath", "/referenceThemes"}});
  EXPECT_EQ(paths_of(themes), (std::vector<std::string>{"/referenceThemes/default", "/referenceThemes/paper",
                                                        "/referenceThemes/terminal", "/referenceThemes/topbar"}));
  // One level down, a single theme fits the budget and comes whole, tokens and settings together.
  const json paper = contract({{"contractPath", "/referenceThemes/paper"}});
  EXPECT_EQ(paper["tokens"].size(), 111u);
  EXPECT_EQ(paper["settings"].size(), 24u);
}

TEST_F(ThemeGet, FragmentsWithinTheBudgetComeWhole) {
  const json accent = contract({{"contractPath", "/baseTokens/--pv-accent"}});
  EXPECT_TRUE(accent.is_object());
  EXPECT_LE(plivor::json::to_compact(accent).size(), kContractBudgetBytes);
  // The missing kind member shows that this is the value itself and not an index.
  EXPECT_FALSE(accent.contains("kind"));
  // The value comes whole, so there is nothing to page and a nonzero offset is refused.
  EXPECT_EQ(error("theme_get", json{{"contractPath", "/baseTokens/--pv-accent"}, {"offset", 1}}).message,
            "offset is only valid for a child-path index");
  const json names = contract({{"contractPath", "/canonicalTokenNames"}});
  // 111 base tokens and 278 public component tokens. The list has more entries than an index page
  // holds, yet it comes whole because its text is within the budget.
  ASSERT_EQ(names.size(), 389u);
  EXPECT_EQ(names[0], "--pv-accent");
  EXPECT_EQ(contract({{"contractPath", "/version"}}), 2);
  EXPECT_EQ(contract({{"contractPath", "/baseThemes/0"}}), "default");
  const json schema = contract({{"contractPath", "/configSchema/title"}});
  EXPECT_EQ(schema, "PlivorConfig");
  EXPECT_EQ(contract({{"contractPath", "/configSchema/$schema"}}), "https://json-schema.org/draft/2020-12/schema");
}

TEST_F(ThemeGet, PointersThatSelectNothing) {
  // Each fails at a different step: no leading slash, an empty key, an unknown key, a leading
  // zero, a sign, an index past the end, the "-" that JSON Pointer keeps for the element after the
  // last, and a step into a number.
  for (const char* pointer : {"baseTokens", "/", "/nope", "/baseThemes/01", "/baseThemes/+1", "/baseThemes/4", "/baseThemes/-",
                              "/version/0", "/baseThemes/00"}) {
    const RpcError e = error("theme_get", json{{"contractPath", pointer}});
    EXPECT_EQ(e.code, kInvalidParams) << pointer;
    EXPECT_EQ(e.message, std::string("no contract value at \"") + pointer + "\"; use contractPath=\"\" to list available paths");
  }
  // Quoted as every text from outside is: NUL as \0, other controls as \u{hex}.
  const std::pair<std::string, std::string> quoted[] = {
      {"/a\"b\\c\n", "\"/a\\\"b\\\\c\\n\""},
      {std::string("/a\0b", 4), "\"/a\\0b\""},
      {"/\x1b[31m\x7f", "\"/\\u{1b}[31m\\u{7f}\""},
  };
  // The pointer with the NUL is built with an explicit length of 4, since a plain literal would
  // end at the NUL.
  for (const auto& [pointer, shown] : quoted)
    EXPECT_EQ(error("theme_get", json{{"contractPath", pointer}}).message,
              "no contract value at " + shown + "; use contractPath=\"\" to list available paths");
}

TEST_F(ThemeGet, NamesAreCheckedBeforeAnyFileIsRead) {
  // The file exists, so the refusal of "My Theme" can only come from the check of its name.
  write_file(data_dir() / "themes" / "My Theme.json", "{}");
  for (const char* name : {"Paper", "", "My Theme"}) {
    EXPECT_EQ(error("theme_get", json{{"name", name}}).message,
              std::string("theme name \"") + name + "\" must be non-empty and contain only [a-z0-9-]");
  }
  // The drop-in is listed among the known themes although its name cannot be asked for. Upper case
  // sorts before lower case, which puts it first.
  EXPECT_EQ(error("theme_get", json{{"name", "nosuch"}}).message,
            "no theme \"nosuch\"; known themes: My Theme, default, paper, terminal, topbar");
  // Wrong types, negative numbers and fractions already fail while the arguments are decoded. Only
  // the start of the message is compared, so the decoder's own wording may change.
  EXPECT_TRUE(error("theme_get", json{{"name", 3}}).message.starts_with("failed to deserialize parameters: "));
  EXPECT_TRUE(error("theme_get", json{{"offset", -1}}).message.starts_with("failed to deserialize parameters: "));
  EXPECT_TRUE(error("theme_get", json{{"offset", 1.5}}).message.starts_with("failed to deserialize parameters: "));
}

TEST_F(ThemeGet, DropInsPatchTheirBaseAndBringTheirMeta) {
  // Two kinds of drop-in: sea is a new name and builds on default, while paper has the name of a
  // built-in theme and builds on that one.
  write_file(data_dir() / "themes" / "sea.json",
             R"({"--pv-accent": "#0af", "settings": {"layout.width": "auto"}, "meta": {"name": "Sea"}})");
  write_file(data_dir() / "themes" / "paper.json", R"({"--pv-accent": "#abc", "meta": {"author": "me"}})");
  const json sea = ok("theme_get", json{{"name", "sea"}});
  EXPECT_EQ(sea["baseTheme"], "default");
  EXPECT_EQ(sea["tokens"]["--pv-accent"], "#0af");
  // Still 111, because the override replaces a base token and adds none.
  EXPECT_EQ(sea["tokens"].size(), 111u);
  // Only the drop-in's own setting is answered, not the 24 that default answers with.
  EXPECT_EQ(sea["settings"], (json{{"layout.width", "auto"}}));
  EXPECT_EQ(sea["meta"], (json{{"name", "Sea"}}));
  const json paper = ok("theme_get", json{{"name", "paper"}});
  EXPECT_EQ(paper["baseTheme"], "paper");
  EXPECT_EQ(paper["tokens"]["--pv-accent"], "#abc");
  // This drop-in brings no settings, and the answer has the 24 of the built-in paper theme.
  EXPECT_EQ(paper["settings"].size(), 24u);
  EXPECT_EQ(paper["meta"], (json{{"author", "me"}}));
  EXPECT_FALSE(ok("theme_get", json{{"name", "terminal"}}).contains("meta"));
}

TEST_F(ThemeGet, AConfiguredThemeWhoseFileIsGoneStillAnswers) {
  write_file(data_dir() / "themes" / "gone.json", R"({"--pv-accent": "#0af"})");
  // The theme file has to be there when the new owner starts and is removed only afterwards, so
  // the configuration still names a theme that no longer has a file.
  start(R"({"theme": "gone"})");
  std::filesystem::remove(data_dir() / "themes" / "gone.json");
  const json answer = ok("theme_get", json::object());
  EXPECT_EQ(answer["name"], "gone");
  EXPECT_EQ(answer["baseTheme"], "default");
  // The accent is compared with default's own answer, so the test does not depend on the value
  // that default uses.
  EXPECT_EQ(answer["tokens"]["--pv-accent"], ok("theme_get", json{{"name", "default"}})["tokens"]["--pv-accent"]);
  EXPECT_EQ(answer["settings"], json::object());
  EXPECT_FALSE(answer.contains("meta"));
}

// A contract of our own: sizes exactly at the budget and keys that need escaping.
TEST(ContractFragment, TheBudgetIsTheCompactTextAndEscapedKeysResolveBack) {
  // Builds an object whose compact text has exactly the wanted size. With an empty filler it takes
  // 21 bytes, and each x adds one because it needs no escaping, so the filler is 21 shorter than
  // the target.
  auto sized = [](std::size_t bytes) {
    json object{{"a/b~c", ""}, {"~1", "y"}};
    const std::size_t base = plivor::json::to_compact(object).size();
    object["a/b~c"] = std::string(bytes - base, 'x');
    return object;
  };
  // The long string has as many characters as the budget has bytes, and its two quotes push it
  // over.
  json contract{{"fits", sized(kContractBudgetBytes)}, {"over", sized(kContractBudgetBytes + 1)},
                {"long", std::string(kContractBudgetBytes, 'z')}, {"list", json::array()}};
  // 250 strings of 102 bytes with their quotes, plus commas and brackets, make 25751 bytes, well
  // over the 16 KiB budget.
  for (int i = 0; i < 250; ++i) contract["list"].push_back(std::string(100, 'q'));

  auto fits = resolve_contract_fragment(contract, "/fits", 0);
  ASSERT_TRUE(fits);
  EXPECT_EQ(plivor::json::to_compact(*fits).size(), kContractBudgetBytes);
  EXPECT_EQ(*fits, contract["fits"]);

  auto over = resolve_contract_fragment(contract, "/over", 0);
  ASSERT_TRUE(over);
  // One byte over the budget turns the same object into an index. Key "a/b~c" is served as
  // "a~1b~0c", and key "~1" as "~01".
  EXPECT_EQ(*over, (json{{"kind", "index"}, {"path", "/over"}, {"entries", {{{"path", "/over/a~1b~0c"}}, {{"path", "/over/~01"}}}},
                         {"total", 2}, {"nextOffset", nullptr}}));
  // Sends every served pointer back in, so escaping and unescaping have to agree.
  for (const std::string& path : paths_of(*over)) EXPECT_TRUE(resolve_contract_fragment(contract, path, 0)) << path;
  EXPECT_EQ(resolve_contract_fragment(contract, "/over/~01", 0).value(), "y");
  EXPECT_EQ(resolve_contract_fragment(contract, "/over/a~1b~0c", 0).value(), contract["over"]["a/b~c"]);

  // The failure is reported as internal and not as invalid parameters, since the pointer itself is
  // right.
  const auto scalar = resolve_contract_fragment(contract, "/long", 0);
  ASSERT_FALSE(scalar);
  EXPECT_EQ(scalar.error().code, kInternalError);
  EXPECT_EQ(scalar.error().message, "a scalar contract value exceeds the 16 KiB response budget");

  auto list = resolve_contract_fragment(contract, "/list", 200);
  ASSERT_TRUE(list);
  // Array entries are numbered from the start of the array, not of the page. The 50 left after
  // offset 200 end the list, so no next offset follows.
  EXPECT_EQ(paths_of(*list).front(), "/list/200");
  EXPECT_EQ((*list)["entries"].size(), 50u);
  EXPECT_EQ((*list)["total"], 250);
  EXPECT_TRUE((*list)["nextOffset"].is_null());
  EXPECT_EQ(resolve_contract_fragment(contract, "/list/249", 0).value(), std::string(100, 'q'));
}

}  // namespace
}  // namespace plivor::mcp
