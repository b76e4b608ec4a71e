// The built-in plugin guide as stored and as loaded, and the design_plugin prompt built from it,
// in process and through the dispatch.
#include "core/mcp/guide_tools.hpp"
#include "core/mcp/prompts.hpp"
#include "core/mcp/tests/test_tools.hpp"

#include "core/json/reader.hpp"
#include "core/logging/capture.hpp"


#include <gtest/gtest.h>

namespace plivor::mcp {
namespace detail {
extern const std::string_view plugin_guide_text;
}
namespace {

using nlohmann::json;

// Pins the raw bytes first, then the parsed shape. The text is compiled in, so a change to its
// line ends, indentation, key order or entry counts shows up here and not first in a client.
TEST(PluginGuide, StoredAsTwoSpacePrettyPrintWithCrlfInDocumentOrder) {
  const std::string_view text = detail::plugin_guide_text;
  ASSERT_TRUE(text.starts_with("{\r\n  \"version\": 1,\r\n  \"terms\": {\r\n    \"golden path\": "));
  EXPECT_TRUE(text.ends_with("\r\n}\r\n"));
  // Every line break is a CRLF.
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    // At offset 0 the index at - 1 would wrap round to the largest size_t, so the test stops
    // before it reads there.
    ASSERT_GT(at, 0u);
    ASSERT_EQ(text[at - 1], '\r') << "bare line feed at byte " << at;
  }
  // parse_ordered keeps the keys as they stand in the text. A plain json object would sort them,
  // and "capabilities" would then come before "version".
  auto ordered = plivor::json::parse_ordered(text);
  ASSERT_TRUE(ordered) << ordered.error().to_string();
  std::vector<std::string> keys;
  for (const auto& [key, value] : ordered->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "terms", "goldenPath", "style", "sections", "publishing",
                                            "capabilities", "manifest", "sdk", "storage", "lifecycle", "debugging"}));
  const auto& g = *ordered;
  // The counts are exact: an entry added to or taken from one of these parts of the guide needs
  // its number changed here too.
  EXPECT_EQ(g["terms"].size(), 6u);
  EXPECT_EQ(g["style"].size(), 6u);
  EXPECT_EQ(g["sections"].size(), 9u);
  EXPECT_EQ(g["sdk"].size(), 23u);
  EXPECT_EQ(g["storage"].size(), 8u);
  EXPECT_EQ(g["lifecycle"].size(), 8u);
  EXPECT_EQ(g["capabilities"]["topics"].size(), 13u);
  EXPECT_EQ(g["manifest"]["validation"].size(), 8u);
  EXPECT_EQ(g["manifest"]["tileFields"].size(), 9u);
  EXPECT_EQ(g["debugging"]["commonFailures"].size(), 9u);
  // The first names the most common cause of a plugin that ends before it answers.
  const std::string first = g["debugging"]["commonFailures"][0];
  EXPECT_TRUE(first.starts_with("\"plugin ended by itself before it answered initialize")) << first;
  EXPECT_NE(first.find("app.run()"), std::string::npos) << first;
  // Roughly the size of the reference the agents are used to.
  EXPECT_GT(text.size(), 40000u);
  // Both bounds are exclusive, so 40001 to 59999 bytes pass.
  EXPECT_LT(text.size(), 60000u);
}

TEST(PluginGuide, LoadedOnceWithKeysSortedAndStepsInOrder) {
  const json& guide = bundled_guide();
  // Equal addresses show that both calls refer to one object and that the guide is not copied per
  // call.
  EXPECT_EQ(&guide, &bundled_guide());
  // A guide that failed to parse is null, and the const operator[] below throws on a value that is
  // not an object.
  ASSERT_TRUE(guide.is_object());
  std::vector<std::string> terms;
  for (const auto& [key, value] : guide["terms"].items()) terms.push_back(key);
  // Sorted by name here: the stored text opens its terms with "golden path", which comes third
  // after loading.
  EXPECT_EQ(terms, (std::vector<std::string>{"clean start", "cover", "golden path", "photograph", "sibling", "surface"}));
  ASSERT_EQ(guide["goldenPath"].size(), 6u);
  // Arrays keep their order, unlike object keys. Steps count from 1, so index 0 holds step 1 and
  // index 5 holds step 6.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(guide["goldenPath"][i]["step"], i + 1);
  // Compared as parsed values, so the order of the keys does not matter but the order of the
  // section names does.
  EXPECT_EQ(guide["goldenPath"][1]["read"][0],
            json::parse(R"({"tool":"ui_kit","arguments":{"sections":["coverLayouts","bestPractices","forms","snippets"]}})"));
}

// A running plugin keeps the language of its initialize until it starts again; the guide says so.
TEST(PluginGuide, TheLanguageReachesAPluginAtItsNextStart) {
  const std::string language = bundled_guide()["sdk"]["language"].get<std::string>();
  EXPECT_NE(language.find("reaches a running plugin only at its next start"), std::string::npos) << language;
  EXPECT_EQ(language.find("next render"), std::string::npos) << language;
}

TEST(PluginGuide, TextThatDoesNotParseLogsOneErrorAndGivesNull) {
  logging::ScopedCapture capture;
  GuideSource source("{\r\n  \"version\": 1,\r\n  \"terms\": \r\n}\r\n");
  EXPECT_TRUE(source.get().is_null());
  // The second get must reuse the failed outcome: one parse and one log entry are expected after
  // both calls.
  EXPECT_TRUE(source.get().is_null());
  EXPECT_EQ(source.parses(), 1u);
  auto hits = capture.find(std::string(kGuideLogTarget), "bundled plugin-guide/guide.json is invalid");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].level, logging::Level::error);
  const auto* error = hits[0].field("error");
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->get<std::string>().find(" at line 4 column 1"), std::string::npos) << error->dump();
  // The prompt then holds its first line alone, line break included.
  const std::string text = design_plugin_text(source.get());
  // The first line break found is also the last character, so nothing follows the fixed line.
  EXPECT_TRUE(text.ends_with("drift:\n")) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(DesignPluginPrompt, BuiltInGuideGivesTheFixedLineAndSixSteps) {
  const std::string text = design_plugin_text(bundled_guide());
  EXPECT_EQ(text.size(), 3669u);
  EXPECT_TRUE(text.starts_with("Design or revise the current plivor plugin. Follow the golden path completely \u2014 it "
                               "is plugin_guide's goldenPath, so the two cannot drift:\n1. Map the idea."));
  // The fixed line and six steps make seven lines. Breaks stand only between them, which gives six
  // and leaves none at the end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("\n6. Photograph every surface"), std::string::npos);
  EXPECT_EQ(text.find("\"tool\""), std::string::npos);  // the read lists stay out
}

TEST(DesignPluginPrompt, MalformedGuidesAndStepsAreWrittenAsTheyStand) {
  const std::string first =
      "Design or revise the current plivor plugin. Follow the golden path completely \u2014 it is plugin_guide's "
      "goldenPath, so the two cannot drift:\n";
  // A missing or non-string "do" or "done" is written as empty text, while "step" is written as
  // JSON: 1 gives 1, the string "1" keeps its quotes and a missing one gives null. With "do" 7 and
  // "done" null the line is "1.  Done when: ", its two spaces standing around the empty "do". An
  // entry that is no object, such as 5, reads like one without fields. Steps stay in array order
  // and are not sorted by number.
  const struct {
    const char* guide;
    const char* lines;
  } cases[] = {
      {"null", ""},
      {"{}", ""},
      {R"({"goldenPath": {}})", ""},
      {R"({"goldenPath": []})", ""},
      {R"({"goldenPath": [{"step": 1, "do": "A.", "done": "B."}]})", "1. A. Done when: B."},
      {R"({"goldenPath": [{"step": 1, "done": "B."}]})", "1.  Done when: B."},
      {R"({"goldenPath": [{"step": 1, "do": 7, "done": null}]})", "1.  Done when: "},
      {R"({"goldenPath": [5]})", "null.  Done when: "},
      {R"({"goldenPath": [{"step": "1", "do": "A", "done": "B"}]})", "\"1\". A Done when: B"},
      {R"({"goldenPath": [{"do": "A", "done": "B"}]})", "null. A Done when: B"},
      {R"({"goldenPath": [{"step": 2, "do": "b", "done": "y"}, {"step": 1, "do": "a", "done": "x"}]})",
       "2. b Done when: y\n1. a Done when: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(design_plugin_text(json::parse(c.guide)), first + c.lines) << c.guide;
  }
}

// The leading :: picks GoogleTest's namespace. Inside plivor::mcp a plain testing means
// plivor::mcp::testing, which call() uses for its request helper.
class PromptDispatch : public ::testing::Test {
 protected:
  std::expected<nlohmann::ordered_json, RpcError> call(std::string_view method, json params) {
    return testing::request(server_, method, std::move(params));
  }
  // Only the prompt router is filled. The tool router is empty and the supervisor null, so the
  // prompt methods must answer without either.
  McpServer server_ = McpServer::create_with_routers("/nonexistent", nullptr, nullptr, {}, nullptr,
                                                     capture::make_capture_channel(), ToolRouter{}, build_prompt_router());
};

TEST_F(PromptDispatch, ListsAndAnswersDesignPluginWhateverTheArguments) {
  auto listed = call("prompts/list", json::object());
  ASSERT_TRUE(listed);
  // Converting the ordered answer to json sorts its keys, so this compares content and not the
  // order of the fields.
  EXPECT_EQ(json(*listed), json::parse(R"({"prompts":[{"description":"Design or revise a plugin tile and flyout using )"
                                       R"(plivor's covers, UI kit, best practices, logs and visual screenshot loop.",)"
                                       R"("name":"design_plugin"}]})"));
  auto plain = call("prompts/get", {{"name", "design_plugin"}});
  auto with_args = call("prompts/get", {{"name", "design_plugin"}, {"arguments", {{"idea", "a clock"}}}});
  ASSERT_TRUE(plain && with_args);
  EXPECT_EQ(json(*plain), json(*with_args));
  // Brace lists of pairs that begin with a string become objects, so the one message is put into
  // its list with an explicit json::array.
  const json expected = {{"messages", json::array({{{"role", "user"},
                                                     {"content", {{"type", "text"}, {"text", design_plugin_text(bundled_guide())}}}}})}};
  EXPECT_EQ(json(*plain), expected);
}

TEST_F(PromptDispatch, UnknownPromptNamesTheAvailableOnes) {
  auto answer = call("prompts/get", {{"name", "design"}});
  ASSERT_FALSE(answer);
  // The JSON-RPC code for invalid params: the method exists, only the name given to it does not.
  EXPECT_EQ(answer.error().code, -32602);
  EXPECT_EQ(answer.error().message, "prompt 'design' not found");
  EXPECT_EQ(answer.error().data, json::parse(R"({"available_prompts":["design_plugin"]})"));
}

}  // namespace
}  // namespace plivor::mcp
