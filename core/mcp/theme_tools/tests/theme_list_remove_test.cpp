// theme_list and theme_remove on the real theme store: drop-ins mixed into the compiled-in
// names, the removal's refusals in order, the receipt dropped and the store change sent.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mcp/tests/tool_server_fixture.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Adds an optional store client to the shared fixture. store_ stays null unless a test sets it, so
// most removals here run on a server that has nobody to tell.
class ThemeListRemove : public testing::ToolServerTest {
 protected:
  // With store_ null the base server passes through as it is. Otherwise the local server is moved
  // into with_store_client, and s is not used after that.
  McpServer server() override {
    McpServer s = ToolServerTest::server();
    return store_ ? std::move(s).with_store_client(store_) : s;
  }
  fs::path file(const std::string& name) const { return data_dir() / "themes" / (name + ".json"); }
  store::StoreClientHandle store_;
};

// The checks by index rest on the sorted order: "aaa" sorts before "default" and so is entry 0,
// and "paper" is entry 2.
TEST_F(ThemeListRemove, DropInsAaaAndPaperStandAmongTheCompiledInNames) {
  write_file(file("aaa"), R"({"--pv-accent": "#123456", "settings": {"layout.width": "full"}, "meta": {"name": "Triple A"}})");
  write_file(file("paper"), R"({"--pv-accent": "#abcdef"})");
  // theme_list takes no arguments, and an unexpected member must not make the call fail.
  const json themes = ok("theme_list", json{{"anything", 1}})["themes"];
  std::vector<std::string> names, sources;
  for (const json& t : themes) {
    names.push_back(t["name"]);
    sources.push_back(t["source"]);
    // The test configures no theme, so "default" has to be the one active entry.
    EXPECT_EQ(t["active"], t["name"] == "default") << t["name"];
    EXPECT_EQ(t.contains("meta"), t["name"] == "aaa") << t["name"];
  }
  EXPECT_EQ(names, (std::vector<std::string>{"aaa", "default", "paper", "terminal", "topbar"}));
  // "paper" has a drop-in file and is still reported as bundled: a file under a compiled-in name
  // patches that theme instead of adding another. The patch itself shows in the accent of entry 2
  // below.
  EXPECT_EQ(sources, (std::vector<std::string>{"dropin", "bundled", "bundled", "bundled", "bundled"}));
  EXPECT_EQ(themes[0]["colors"]["accent"], "#123456");
  EXPECT_EQ(themes[0]["meta"], (json{{"name", "Triple A"}}));
  // The theme's own layout.width reaches its preview only; the settings_get at the end shows that
  // listing a theme does not apply it.
  EXPECT_EQ(themes[0]["preview"]["layout"]["width"], "full");
  EXPECT_EQ(themes[2]["colors"]["accent"], "#abcdef");
  // "aaa" sets no font, so a family here must come from what the theme falls back on.
  EXPECT_FALSE(themes[0]["fonts"]["sans"]["family"].get<std::string>().empty());
  // The running configuration keeps its own width.
  EXPECT_EQ(ok("settings_get", json{{"path", "layout.width"}})["value"], "auto");
}

// Walks the refusals in the order theme_remove makes them: form of the name, compiled-in name,
// active theme, missing file. No refusal may touch the disk.
TEST_F(ThemeListRemove, RefusalsKeepTheFiles) {
  write_file(file("mine"), R"({"--pv-accent": "#123"})");
  // This file really exists, yet "Mine" is refused for its capital letter, which shows that the
  // form of the name is judged before any lookup.
  write_file(data_dir() / "themes" / "Mine.json", "{}");
  // Makes "mine" the active theme, which the fourth case depends on.
  start(R"({"theme": "mine"})");
  const struct {
    const char* name;
    int code;
    std::string message;
  } cases[] = {
      {"Mine", kInvalidParams, "theme name \"Mine\" must be non-empty and contain only [a-z0-9-]"},
      {"", kInvalidParams, "theme name \"\" must be non-empty and contain only [a-z0-9-]"},
      {"default", kInvalidParams, "\"default\" is a compiled-in theme and read-only"},
      {"mine", kInvalidParams, "theme \"mine\" is active; use settings_set(\"theme\", \"default\") or another theme before removing it"},
      {"nosuch", kInvalidParams, "no drop-in theme \"nosuch\""},
  };
  for (const auto& c : cases) {
    const RpcError e = error("theme_remove", json{{"name", c.name}});
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
  }
  EXPECT_TRUE(fs::exists(file("mine")));
  EXPECT_TRUE(fs::exists(data_dir() / "themes" / "Mine.json"));
  // Without a name the arguments fail to decode, so the tool's body and its own messages are never
  // reached.
  EXPECT_TRUE(error("theme_remove", json::object()).message.starts_with("failed to deserialize parameters: "));

  // Now "default" is both compiled in and active. The read-only text has to win, because the
  // active text would advise switching to the very theme being removed.
  start(R"({"theme": "default"})");
  EXPECT_EQ(error("theme_remove", json{{"name", "default"}}).message, "\"default\" is a compiled-in theme and read-only");
}

// One removal must do three things: delete the file, drop that theme's receipt alone, and send a
// store change.
TEST_F(ThemeListRemove, RemovingDeletesTheFileDropsTheReceiptAndTellsTheStore) {
  write_file(file("ocean"), R"({"--pv-accent": "#0af"})");
  write_file(file("kept"), R"({"--pv-accent": "#0af"})");
  // Both themes share this receipt text, which contains neither theme name. Searching the file for
  // a quoted name therefore finds only the key of an entry.
  const std::string receipt = R"({"repoId": 1, "nameWithOwner": "o/r", "path": "t.json", "version": "2", "commit": "c",)"
                              R"( "sourceSha256": "s", "writtenSha256": "w", "installedAt": 5})";
  write_file(data_dir() / "store" / "installed.json",
             R"({"schema": 1, "themes": {"ocean": )" + receipt + R"(, "kept": )" + receipt + "}}");
  store_ = std::make_shared<store::StoreClient>();
  // Subscribed before the call, so that the change sent during the removal is there to be
  // received.
  auto changes = store::subscribe_store_changes(*store_);
  EXPECT_EQ(message("theme_remove", json{{"name", "ocean"}}), "removed theme \"ocean\" and its store receipt");
  EXPECT_FALSE(fs::exists(file("ocean")));
  const std::string receipts = read_file(data_dir() / "store" / "installed.json");
  EXPECT_EQ(receipts.find("\"ocean\""), std::string::npos) << receipts;
  EXPECT_NE(receipts.find("\"kept\""), std::string::npos) << receipts;
  // try_recv does not wait, so the change must have been sent by the time the tool has answered.
  auto change = changes.try_recv();
  // Asserted, not merely expected, because the next line dereferences it.
  ASSERT_TRUE(change);
  EXPECT_EQ(change->reason, store::StoreChangeReason::remove);

  // Without a store client the same answer, and nothing to tell.
  store_.reset();
  EXPECT_EQ(message("theme_remove", json{{"name", "kept"}}), "removed theme \"kept\" and its store receipt");
  EXPECT_FALSE(fs::exists(file("kept")));
  // A second removal is an error and not a silent success, since the file is already gone.
  EXPECT_EQ(error("theme_remove", json{{"name", "kept"}}).message, "no drop-in theme \"kept\"");
}

TEST_F(ThemeListRemove, AFileThatCannotBeDeletedIsAnInternalError) {
  // A non-empty folder in the file's place: the unlink fails whoever runs the test.
  write_file(file("stuck") / "inside", "x");
  const RpcError e = error("theme_remove", json{{"name", "stuck"}});
  // Unlike the refusals above, this failure is not the caller's doing, so it carries the internal
  // code instead of invalid parameters.
  EXPECT_EQ(e.code, kInternalError);
  // Only the start is compared, because the system's own error text follows the colon.
  EXPECT_TRUE(e.message.starts_with("cannot delete " + file("stuck").string() + ": ")) << e.message;
}

}  // namespace
}  // namespace plivor::mcp
