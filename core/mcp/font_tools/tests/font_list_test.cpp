// font_list through its route on a font folder of two DejaVu families, the only fonts this
// process sees (XDG_DATA_DIRS, HOME and FONTCONFIG_FILE point at the fixture before the first scan).
#include <cstdlib>
#include <string>
#include <vector>

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include "core/runtime/runtime.hpp"
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/mcp/blocking_job.hpp"
#include "core/mcp/tests/tool_server_fixture.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The suite's setup prepares the environment once for all tests here, because the process reads
// its font folders at the first scan and a later change could come too late. The variables stay
// set for the rest of the process.
class FontList : public testing::ToolServerTest {
 protected:
  static void SetUpTestSuite() {
    // The host must have these DejaVu files installed: copy_file throws when one is missing, and
    // the suite then fails in its setup.
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
    const fs::path fonts = fixture_.path() / "share" / "fonts";
    fs::create_directories(fonts);
    fs::create_directories(fixture_.path() / "home");
    // One proportional and one monospaced family, so that the monospaced filter has something to
    // keep and something to drop either way.
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSansMono.ttf"}) fs::copy_file(dejavu / file, fonts / file);
    // This configuration names the fixture folder alone and includes no system configuration, so
    // the host's other fonts cannot change the counts below.
    testing::write_file(fixture_.path() / "fonts.conf",
                        "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts.string() + "</dir></fontconfig>\n");
    ::setenv("XDG_DATA_DIRS", (fixture_.path() / "share").c_str(), 1);
    ::setenv("HOME", (fixture_.path() / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("FONTCONFIG_FILE", (fixture_.path() / "fonts.conf").c_str(), 1);
  }

  // Keeps just the family names, in answer order, so a test can check filtering and order in one
  // comparison.
  std::vector<std::string> families(const json& arguments) {
    std::vector<std::string> out;
    const json fonts = ok("font_list", arguments)["fonts"];
    for (const json& font : fonts) out.push_back(font["family"]);
    return out;
  }

  // Static because SetUpTestSuite runs before any test object exists, and the folder must outlast
  // every test that scans it.
  static inline files::TempDir fixture_{"plivor-font-fixture"};
};

TEST_F(FontList, TheGenericFamiliesThenTheInstalledOnesThenTheCatalog) {
  const json fonts = ok("font_list", json::object())["fonts"];
  // No limit was given, so the default of 50 applies: the 7 system entries come first and leave 43
  // places for the catalog.
  ASSERT_EQ(fonts.size(), 50u);
  std::vector<std::string> head;
  for (std::size_t i = 0; i < 7; ++i) head.push_back(fonts[i]["family"]);
  EXPECT_EQ(head, (std::vector<std::string>{"system-ui", "sans-serif", "serif", "ui-monospace", "monospace", "DejaVu Sans",
                                            "DejaVu Sans Mono"}));
  // The entry is compared whole, so a member added, dropped or renamed fails here.
  EXPECT_EQ(fonts[6], (json{{"id", "system:DejaVu Sans Mono"}, {"family", "DejaVu Sans Mono"},
                            {"cssStack", "'DejaVu Sans Mono', ui-monospace, monospace"}, {"source", "system"},
                            {"category", "monospace"}, {"monospaced", true}, {"cached", true}}));
  EXPECT_EQ(fonts[7]["source"], "google");
  EXPECT_EQ(fonts[7]["cached"], false);

  EXPECT_EQ(families(json{{"source", "system"}, {"limit", 100}}).size(), 7u);
  // Of the 7 system entries, `ui-monospace`, `monospace` and `DejaVu Sans Mono` drop out, which
  // leaves 4.
  EXPECT_EQ(families(json{{"source", "system"}, {"monospaced", false}}),
            (std::vector<std::string>{"system-ui", "sans-serif", "serif", "DejaVu Sans"}));
  // Zero is a limit like any other and does not mean the default; 500 on the next line is cut to
  // 100 rather than refused.
  EXPECT_EQ(families(json{{"limit", 0}}), std::vector<std::string>{});
  EXPECT_EQ(families(json{{"limit", 500}}).size(), 100u);
  // The query is trimmed and matched without regard to case, so this one acts as `mono`.
  const auto mono = families(json{{"query", "  MONO "}, {"source", "system"}});
  EXPECT_EQ(mono, (std::vector<std::string>{"ui-monospace", "monospace", "DejaVu Sans Mono"}));
  // Only `system-ui` has the query in its family name; the others match through ids such as
  // `system:DejaVu Sans Mono`. The source is also accepted as an object whose one key is its name.
  EXPECT_EQ(families(json{{"query", "system"}, {"source", {{"system", nullptr}}}}).size(), 7u);
}

TEST_F(FontList, ArgumentsThatDoNotDecode) {
  // Nothing is coerced: a limit must be a whole number that is not negative, a source one of the
  // known names, and `monospaced` a real boolean.
  for (const json& arguments : {json{{"limit", 2.5}}, json{{"limit", -1}}, json{{"limit", "5"}}, json{{"source", "web"}},
                                json{{"monospaced", "yes"}}}) {
    const RpcError e = error("font_list", arguments);
    EXPECT_EQ(e.code, kInvalidParams) << arguments.dump();
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
  }
}

TEST_F(FontList, TheSearchRunsOnTheBlockingPool) {
  // Declared before the server that uses its pool, so it is destroyed after it.
  runtime::Runtime runtime;
  McpServer pooled = server().with_blocking_pool(runtime);
  const json fonts = testing::structured(testing::call_tool(pooled, "font_list", json{{"source", "system"}}))["fonts"];
  EXPECT_EQ(fonts.size(), 7u);
}

// A job that fails (as a scan could) comes back as its text, on the pool or inline.
TEST_F(FontList, AFailedJobIsItsText) {
  runtime::Runtime runtime;
  for (const bool pooled : {false, true}) {
    McpServer s = pooled ? server().with_blocking_pool(runtime) : server();
    // The return type is written out because a body that only throws would deduce void.
    auto work = []() -> int { throw std::runtime_error("the font folder went away"); };
    boost::asio::io_context ctx;
    auto done = boost::asio::co_spawn(ctx, run_blocking_job(s, work), boost::asio::use_future);
    // Nothing else drives this context, so it must run before done.get(), which would otherwise
    // wait forever.
    ctx.run();
    const auto outcome = done.get();
    ASSERT_FALSE(outcome) << pooled;
    EXPECT_EQ(outcome.error(), "the font folder went away");
  }
}

}  // namespace
}  // namespace plivor::mcp
