// plugin_guide through its route over the built-in guide: which members each section answers,
// that copied members are the document's own, the computed runtime block, schema and template,
// the refused names, and a guide that does not parse.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/mcp/bar_tools/tests/tool_calls.hpp"
#include "core/mcp/guide/plugin_guide.hpp"
#include "core/mcp/guide_tools.hpp"
#include "core/mcp/registrations.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/supervisor/tests/bare_supervisor.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_tool;
using testing::failure;
using testing::keys_of;
using testing::structured;

// Binary mode keeps the bytes as they are, so the served text can be compared exactly. A file that
// cannot be opened reads as an empty string instead of throwing.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PluginGuideTool : public ::testing::Test {
 protected:
  // Each call gets a fresh server, but all calls of one test share supervisor_. That supervisor
  // has no desktop link, which is why the route answers `commands` as the only service.
  McpServer server() {
    return McpServer::create_with_routers(temp_.path(), nullptr, nullptr, supervisor_, nullptr,
                                          capture::make_capture_channel(), build_tool_router(), PromptRouter{});
  }
  // nullopt stands for a call without arguments, which is a different case from an empty object.
  json ok(std::optional<json> arguments) { return structured(call_tool(server(), "plugin_guide", std::move(arguments))); }

  // Must stay ahead of supervisor_, whose initializer uses its path; members are also destroyed in
  // reverse, so the folder goes last.
  files::TempDir temp_{"plivor-guide-tool"};
  std::shared_ptr<plugins::PluginSupervisor> supervisor_ = plugins::testing::bare_supervisor(temp_.path());
};

TEST_F(PluginGuideTool, EverySectionAnswersItsMembersCopiedFromTheDocument) {
  const json& guide = bundled_guide();
  ASSERT_TRUE(guide.is_object());
  struct Case {
    std::optional<json> arguments;
    std::vector<std::string> keys;
  };
  // The first four cases all mean `start`: no arguments, an empty object, a null section, and an
  // unknown member beside the name. The keys are listed alphabetically, the order in which
  // nlohmann::json keeps object members, and the comparison is exact, so an extra member fails as
  // surely as a missing one.
  const std::vector<Case> cases = {
      {std::nullopt, {"capabilities", "goldenPath", "sections", "style", "terms", "version"}},
      {json::object(), {"capabilities", "goldenPath", "sections", "style", "terms", "version"}},
      {json{{"section", nullptr}}, {"capabilities", "goldenPath", "sections", "style", "terms", "version"}},
      {json{{"section", "start"}, {"other", 1}}, {"capabilities", "goldenPath", "sections", "style", "terms", "version"}},
      {json{{"section", "capabilities"}}, {"capabilities", "goldenPath", "version"}},
      {json{{"section", "manifest"}}, {"goldenPath", "manifest", "manifestSchema", "version"}},
      {json{{"section", "sdk"}}, {"goldenPath", "sdk", "version"}},
      {json{{"section", "storage"}}, {"goldenPath", "storage", "version"}},
      {json{{"section", "lifecycle"}}, {"goldenPath", "lifecycle", "version"}},
      {json{{"section", "debugging"}}, {"debugging", "goldenPath", "version"}},
      {json{{"section", "publishing"}}, {"goldenPath", "publishing", "version"}},
      {json{{"section", "template"}}, {"goldenPath", "template", "version"}},
      {json{{"section", "all"}},
       {"capabilities", "debugging", "goldenPath", "lifecycle", "manifest", "manifestSchema", "publishing", "sdk",
        "storage", "style", "template", "terms", "version"}},
  };
  for (const auto& c : cases) {
    const std::string label = c.arguments ? c.arguments->dump() : "no arguments";
    const json answer = ok(c.arguments);
    EXPECT_EQ(keys_of(answer), c.keys) << label;
    EXPECT_EQ(answer["version"], 1) << label;
    EXPECT_EQ(answer["goldenPath"], guide["goldenPath"]) << label;
    // Equality with the document would still hold if the document itself lost a step, so the count
    // is fixed as well.
    EXPECT_EQ(answer["goldenPath"].size(), 6u) << label;
    for (const char* copied : {"terms", "style", "sections", "manifest", "sdk", "storage", "lifecycle", "debugging", "publishing"})
      if (answer.contains(copied)) {
        EXPECT_EQ(answer[copied], guide[copied]) << label << " " << copied;
      }
    if (answer.contains("capabilities")) {
      // Capabilities are the one member that is not a plain copy: the document's object is
      // expected with its `runtime` set to the computed block.
      json expected = guide["capabilities"];
      expected["runtime"] = {{"services", {"commands"}},
                             {"availableProviders", {"cpu", "memory", "disk", "network", "battery", "media", "audio"}}};
      EXPECT_EQ(answer["capabilities"], expected) << label;
    }
    if (answer.contains("manifestSchema")) {
      EXPECT_EQ(answer["manifestSchema"], plugins::plugin_manifest_schema()) << label;
    }
  }
  EXPECT_EQ(ok(json::object()), ok(json{{"section", "start"}}));
  EXPECT_EQ(ok(json{{"section", "manifest"}})["manifest"]["file"], "plivor.json");
}

TEST_F(PluginGuideTool, TheTemplateIsTheFiveFilesOfTheReferencePluginInWriteOrder) {
  const json answer = ok(json{{"section", "template"}});
  const json& files = answer["template"]["files"];
  ASSERT_EQ(files.size(), 5u);
  // The expected contents are read from the source tree, so this test needs the checkout at run
  // time.
  const fs::path folder = fs::path(plivor::source_dir()) / "resources/plugin-guide/template";
  const std::vector<std::string> order = {"views.py", "locales/en.json", "locales/de.json", "plugin.py", "plivor.json"};
  // Comparing by index checks the write order as well as the contents.
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(files[i]["path"], order[i]);
    EXPECT_EQ(files[i]["content"], read(folder / order[i])) << order[i];
  }
  EXPECT_TRUE(answer["template"]["note"].get<std::string>().starts_with("Write the five files"));
  // The manifest it teaches is one the host accepts.
  auto manifest = plugins::parse_manifest(files[4]["content"].get<std::string>(), "plivor.json");
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->id, "folder-watch");
  // Both locales carry the same 22 keys.
  const json en = json::parse(files[1]["content"].get<std::string>());
  const json de = json::parse(files[2]["content"].get<std::string>());
  // Only the English file is counted; the equal key lists on the next line give the German one the
  // same 22.
  EXPECT_EQ(en.size(), 22u);
  EXPECT_EQ(keys_of(en), keys_of(de));
}

TEST_F(PluginGuideTool, NamesOutsideTheTenAreRefusedAndABadTypeFailsToDecode) {
  // Near misses: wrong case, an empty name, a leading space, and `sections`, which is a member of
  // the `start` answer but no section name.
  for (const std::string name : {"Start", "ALL", "", " start", "sections"}) {
    const RpcError e = failure(call_tool(server(), "plugin_guide", json{{"section", name}}));
    EXPECT_EQ(e.code, kInvalidParams);
    // The whole message is compared, so the order of kGuideSections is fixed here too. None of
    // these names has a character that needs escaping, so plain quotes around them are enough.
    EXPECT_EQ(e.message, "unknown section \"" + name +
                             "\"; expected one of start, capabilities, manifest, sdk, storage, lifecycle, debugging, "
                             "publishing, template, all");
  }
  // A number fails while the parameters are decoded, before the section check runs, so the code is
  // the same but the message differs.
  const RpcError e = failure(call_tool(server(), "plugin_guide", json{{"section", 3}}));
  EXPECT_EQ(e.code, kInvalidParams);
  EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
}

// Calls plugin_guide_answer directly, because a call through the route could choose neither the
// document nor the state of the desktop link.
TEST(PluginGuideAnswer, ServicesFollowTheDesktopLinkAndABrokenGuideLeavesOnlyTheComputedParts) {
  // The text is cut off after its version, so it does not parse and get() gives null. The 2 is
  // never seen, and the version falls back to 1.
  const GuideSource broken("{\"version\": 2,");
  auto all = plugin_guide_answer(broken.get(), GuideParams{.section = "all"}, true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->version, 1u);
  EXPECT_FALSE(all->golden_path || all->terms || all->style || all->sections || all->manifest || all->sdk);
  ASSERT_TRUE(all->capabilities);
  // With no document, capabilities start as an empty object, so `runtime` is the only member.
  EXPECT_EQ(*all->capabilities,
            (json{{"runtime",
                   {{"services", {"commands", "popups", "audio"}},
                    {"availableProviders", {"cpu", "memory", "disk", "network", "battery", "media", "audio"}}}}}));
  // Both are built by code rather than copied, so a broken document does not remove them.
  EXPECT_TRUE(all->manifest_schema && all->template_);
  // A document version is taken only as a non-negative integer; a runtime of its own is replaced.
  const json guide = {{"version", 3}, {"capabilities", {{"runtime", "stale"}, {"scope", "s"}}}};
  auto answer = plugin_guide_answer(guide, GuideParams{.section = "capabilities"}, false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->version, 3u);
  // Only `runtime` is replaced; the document's other capabilities pass through unchanged.
  EXPECT_EQ((*answer->capabilities)["scope"], "s");
  EXPECT_EQ((*answer->capabilities)["runtime"]["services"], json::array({"commands"}));
  // Neither value is converted: -1 is whole but negative and 1.5 is not whole, so both give 1.
  EXPECT_EQ(plugin_guide_answer(json{{"version", -1}}, {}, false)->version, 1u);
  EXPECT_EQ(plugin_guide_answer(json{{"version", 1.5}}, {}, false)->version, 1u);
}

}  // namespace
}  // namespace plivor::mcp
