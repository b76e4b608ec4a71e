// The shortcut tools and app_search through their routes: the real shortcut service over a
// scripted platform, the real configuration owner, and the blocking pool the waits run on.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/runtime.hpp"
#include <gtest/gtest.h>

#include "core/config/model.hpp"
#include "core/mcp/shortcut_tools/shortcut_tools.hpp"
#include "core/mcp/tests/tool_server_fixture.hpp"
#include "core/shortcuts/tests/fake_platform.hpp"

namespace plivor::mcp {
namespace {

using nlohmann::json;
using shortcuts::AppSource;
using shortcuts::ShortcutError;
using testing::read_file;
using testing::write_file;
namespace fake = shortcuts::testing;

// Expected word for word in three cases below: a separator with a source, two sources at once, and
// no source.
constexpr const char* kSourceRule =
    "a shortcut needs separator=true with no source, or exactly one source: a desktopId, an absolute supported path, an "
    "http(s) url, OR special=computer|trash";

// Puts a real ShortcutService on top of a fake platform. The test keeps its own pointer to that
// platform, so it can change the scripted answers after SetUp and read back what was opened.
class ShortcutTools : public testing::ToolServerTest {
 protected:
  void SetUp() override {
    ToolServerTest::SetUp();
    // The three applications differ in what a search can match: Notepad has "note" in its name,
    // Scribble has it in its comment, Terminal in neither. Terminal is also the one with a path as
    // its source instead of a desktop id.
    platform_->apps = {fake::app("Notepad", AppSource::desktop_id("notepad.desktop")),
                       fake::app("Scribble", AppSource::desktop_id("notes.desktop"), "Write a NOTE"),
                       fake::app("Terminal", AppSource::path("/opt/term"))};
    // The path that the add tests can pin; "relative/doc" is not listed and gets refused.
    platform_->existing_paths = {"/home/u/doc.txt"};
    // The icon cache lies under the test's data directory, where a test can drop a file to stand
    // for a fetched icon.
    shortcuts_ = std::make_shared<shortcuts::ShortcutService>(platform_, data_dir() / "cache" / "icons");
  }
  // Sends an argument the tool does not know, so each use also checks that extra arguments are
  // ignored.
  json pinned() { return ok("shortcut_list", json{{"ignored", true}})["pinned"]; }

  std::shared_ptr<fake::FakePlatform> platform_ = std::make_shared<fake::FakePlatform>();
};

// Builds up one list step by step, and the later checks depend on the order: web, then a separator
// behind it, notes.desktop at the front, and the document at the end.
TEST_F(ShortcutTools, PinsComeAndGoThroughTheConfiguration) {
  EXPECT_EQ(pinned(), json::array());
  const std::string web = shortcuts::make_shortcut_id("https://example.com");
  // A null `special` counts as not given, so the url is still the single source.
  EXPECT_EQ(message("shortcut_add", json{{"url", "https://example.com"}, {"special", nullptr}}),
            "shortcut pinned with id \"" + web + "\"");
  // Kept to prove that the refused add below does not touch the file.
  const std::string written = read_file(data_dir() / "config.json");
  // The other label does not make it another shortcut: the duplicate is recognised by its source.
  const RpcError again = error("shortcut_add", json{{"url", "https://example.com"}, {"label", "Other"}});
  EXPECT_EQ(again.code, kInvalidParams);
  EXPECT_EQ(again.message, "this shortcut is already pinned (id \"" + web + "\")");
  EXPECT_EQ(read_file(data_dir() / "config.json"), written);

  // Only the prefix is compared, because a separator has no source from which the test could work
  // out the rest of the id.
  EXPECT_TRUE(message("shortcut_add", json{{"separator", true}}).starts_with("shortcut pinned with id \"sc-separator-"));
  // Index 0 moves the pins already there one place back.
  EXPECT_EQ(message("shortcut_add", json{{"desktopId", "notes.desktop"}, {"index", 0}}),
            "shortcut pinned with id \"" + shortcuts::make_shortcut_id("notes.desktop") + "\"");
  // Index 99 lies past the end of a list of three, so the pin becomes the fourth instead of being
  // refused.
  EXPECT_EQ(message("shortcut_add", json{{"path", "/home/u/doc.txt"}, {"index", 99}, {"label", "Doc"}}),
            "shortcut pinned with id \"" + shortcuts::make_shortcut_id("/home/u/doc.txt") + "\"");

  const json list = pinned();
  ASSERT_EQ(list.size(), 4u);
  // No label was given, so the name of the scanned application is used.
  EXPECT_EQ(list[0], (json{{"id", shortcuts::make_shortcut_id("notes.desktop")}, {"label", "Scribble"},
                           {"desktopId", "notes.desktop"}, {"iconResolved", false}, {"separator", false}}));
  // Only the website icon addresses: the bar shows the initial, so nothing is resolved.
  EXPECT_EQ(list[1], (json{{"id", web}, {"label", "example.com"}, {"url", "https://example.com"},
                           {"iconResolved", false}, {"separator", false}}));
  EXPECT_EQ(list[2]["separator"], true);
  // Source fields that are not set are left out of the answer rather than sent as null.
  EXPECT_FALSE(list[2].contains("url") || list[2].contains("path") || list[2].contains("desktopId") || list[2].contains("special"));
  EXPECT_EQ(list[3]["label"], "Doc");
  EXPECT_EQ(list[3]["path"], "/home/u/doc.txt");
  // Once the website icon run cached the site's icon, the bar draws it.
  write_file(data_dir() / "cache" / "icons" / "example.com.png", "\x89PNG");
  // Nothing was pinned or changed in between, so the flag follows the cache at the time of the
  // listing.
  EXPECT_EQ(pinned()[1]["iconResolved"], true);

  // Removing is not repeatable: the first call unpins, the second finds no such id and is refused.
  EXPECT_EQ(message("shortcut_remove", json{{"id", web}}), "shortcut \"" + web + "\" unpinned");
  EXPECT_EQ(error("shortcut_remove", json{{"id", web}}).message,
            "no pinned shortcut with id \"" + web + "\"; list the pins to see valid ids");
  EXPECT_EQ(pinned().size(), 3u);
}

// Two groups of bad input. The first decodes well and is refused with an exact message; the second
// already fails while its parameters are decoded.
TEST_F(ShortcutTools, RefusalsAndDecodingFailures) {
  const struct {
    const char* tool;
    json arguments;
    std::string message;
  } cases[] = {
      {"shortcut_add", {{"separator", true}, {"url", "https://example.com"}}, kSourceRule},
      {"shortcut_add", {{"path", "/home/u/doc.txt"}, {"url", "https://example.com"}}, kSourceRule},
      {"shortcut_add", json::object(), kSourceRule},
      {"shortcut_add", {{"desktopId", "nope.desktop"}},
       "no application with desktop id \"nope.desktop\" found in the applications directories; use the exact source returned "
       "by app search (an absolute .desktop path is also supported on Linux)"},
      {"shortcut_add", {{"path", "relative/doc"}},
       "shortcut path relative/doc must be an existing absolute file or folder; Linux .desktop files must also be valid "
       "launchable application entries"},
      {"shortcut_add", {{"url", "ftp://x"}}, "refusing to open \"ftp://x\": only http:// and https:// URLs open externally"},
      {"shortcut_launch", {{"id", ""}}, "no pinned shortcut with id \"\"; list the pins to see valid ids"},
      {"shortcut_remove", {{"id", "sc-none"}}, "no pinned shortcut with id \"sc-none\"; list the pins to see valid ids"},
  };
  // The arguments are printed on failure, since several cases share a tool and a message.
  for (const auto& c : cases) {
    const RpcError e = error(c.tool, c.arguments);
    EXPECT_EQ(e.code, kInvalidParams) << c.arguments.dump();
    EXPECT_EQ(e.message, c.message) << c.arguments.dump();
  }
  // Wrong types, missing fields and values out of range. A null `separator` is refused here,
  // unlike the null `special` in the test above, and index -1 fails although the separator beside
  // it would be a valid request.
  for (const auto& [tool, arguments] : {std::pair{"shortcut_add", json{{"separator", nullptr}}},
                                        {"shortcut_add", json{{"index", -1}, {"separator", true}}},
                                        {"shortcut_add", json{{"special", "desk"}}},
                                        {"shortcut_remove", json::object()},
                                        {"shortcut_launch", json{{"id", 7}}},
                                        {"app_search", json::object()},
                                        {"app_search", json{{"query", 1}}}}) {
    const RpcError e = error(tool, arguments);
    EXPECT_EQ(e.code, kInvalidParams) << arguments.dump();
    // Compares the prefix alone, as the rest of the text depends on the decoder.
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
  }
  // None of the refused adds may leave a pin behind.
  EXPECT_EQ(pinned(), json::array());
}

TEST_F(ShortcutTools, LaunchStartsThePinAndRefusesASeparator) {
  // Starts from a stored list with a separator, an application and two urls that share one id.
  start(R"({"shortcuts": {"pinned": [{"id": "sc-sep", "separator": true}, {"id": "sc-app", "desktopId": "notes.desktop"},
                                     {"id": "sc-twice", "url": "https://a.example"}, {"id": "sc-twice", "url": "https://b.example"}]}})");
  const RpcError sep = error("shortcut_launch", json{{"id", "sc-sep"}});
  EXPECT_EQ(sep.code, kInvalidParams);
  EXPECT_EQ(sep.message, "shortcut separator \"sc-sep\" cannot be launched");
  EXPECT_EQ(message("shortcut_launch", json{{"id", "sc-app"}}), "shortcut \"sc-app\" launched");
  // A count of one also shows that the refused separator opened nothing.
  ASSERT_EQ(platform_->opened.size(), 1u);
  // The pin stores just a desktop id; the name comes from the scanned entry it was resolved to.
  EXPECT_EQ(std::get<shortcuts::DesktopEntryLaunch>(platform_->opened[0]).name, "Scribble");
  EXPECT_EQ(message("shortcut_launch", json{{"id", "sc-twice"}}), "shortcut \"sc-twice\" launched");
  // Url pins go through open_url and are recorded apart from `opened`. Of the two pins written
  // with this id, the first one is launched.
  EXPECT_EQ(platform_->opened_urls, (std::vector<std::string>{"https://a.example"}));
  // A hand-edited id that occurs twice stays with its first pin; the second was given its own
  // id when the file was read, launches its own address and stays when the first goes.
  const std::string second = config::pin_id("https://b.example");
  EXPECT_EQ(message("shortcut_launch", json{{"id", second}}), "shortcut \"" + second + "\" launched");
  EXPECT_EQ(platform_->opened_urls, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(message("shortcut_remove", json{{"id", "sc-twice"}}), "shortcut \"sc-twice\" unpinned");
  // Four pins less one leaves three, with the former second twin now last at index 2.
  ASSERT_EQ(config_->current_config().shortcuts.pinned.size(), 3u);
  EXPECT_EQ(config_->current_config().shortcuts.pinned[2].id, second);
}

TEST_F(ShortcutTools, AppSearchTrimsAndLowerCasesAndMatchesNameOrComment) {
  // Reduces an answer to the names, in the order the tool returned them.
  auto names = [&](const json& args) {
    std::vector<std::string> out;
    const json apps = ok("app_search", args)["apps"];
    for (const json& app : apps) out.push_back(app["name"]);
    return out;
  };
  // "  NOTE " becomes "note", which matches Notepad by name and Scribble by its comment, itself
  // written in capitals.
  EXPECT_EQ(names(json{{"query", "  NOTE "}, {"extra", 1}}), (std::vector<std::string>{"Notepad", "Scribble"}));
  // Blanks trim to an empty query, which matches every application.
  EXPECT_EQ(names(json{{"query", "   "}}), (std::vector<std::string>{"Notepad", "Scribble", "Terminal"}));
  EXPECT_EQ(names(json{{"query", "zzz"}}), std::vector<std::string>{});
  const json all = ok("app_search", json{{"query", ""}})["apps"];
  EXPECT_EQ(all[1], (json{{"name", "Scribble"}, {"desktopId", "notes.desktop"}, {"comment", "Write a NOTE"}}));
  // An application without a comment has no `comment` key, and one with a path has no `desktopId`.
  EXPECT_EQ(all[2], (json{{"name", "Terminal"}, {"path", "/opt/term"}}));
}

TEST_F(ShortcutTools, ErrorsOfTheSystemAreInternalAndRefusalsInvalid) {
  const std::string lost(shortcuts::worker_lost_text);
  // Makes the fake's scan fail until it is reset below.
  platform_->scan_error = ShortcutError::io("scan the installed applications", lost);
  const RpcError scan = error("app_search", json{{"query", "x"}});
  EXPECT_EQ(scan.code, kInternalError);
  EXPECT_EQ(scan.message, "cannot scan the installed applications: " + lost);
  // Pinning by desktop id needs the same scan, so it reports the system's failure and not an
  // unknown application.
  EXPECT_EQ(error("shortcut_add", json{{"desktopId", "notes.desktop"}}).code, kInternalError);
  platform_->scan_error.reset();
  EXPECT_EQ(ok("app_search", json{{"query", "x"}})["apps"].size(), 0u);  // a failed scan is not kept

  using Kind = ShortcutError::Kind;
  // One row for each error kind, with the code it must map to.
  const std::vector<std::pair<ShortcutError, int>> table{
      {ShortcutError::invalid_source(), kInvalidParams},
      {ShortcutError::separator_not_launchable("s"), kInvalidParams},
      {ShortcutError::unknown_app("a"), kInvalidParams},
      {ShortcutError::invalid_path("/p"), kInvalidParams},
      {ShortcutError::read_failed("/p", "denied"), kInternalError},
      {ShortcutError::not_launchable("/p"), kInvalidParams},
      {ShortcutError::terminal_app("Top"), kInvalidParams},
      {ShortcutError::empty_exec("E"), kInvalidParams},
      {ShortcutError::refused("u", "r"), kInvalidParams},
      {ShortcutError::launch_failed("t", "c"), kInternalError},
      {ShortcutError::io("act", "c"), kInternalError},
      {ShortcutError::already_pinned("i"), kInvalidParams},
      {ShortcutError::not_pinned("i"), kInvalidParams},
  };
  // Kinds count from 0 and NotPinned is the last, so its value plus one is the number of rows
  // needed. A kind inserted before it fails here until the table has a row for it.
  ASSERT_EQ(table.size(), static_cast<std::size_t>(Kind::NotPinned) + 1);
  for (const auto& [e, code] : table) {
    const RpcError mapped = shortcut_error_to_mcp(e);
    EXPECT_EQ(mapped.code, code) << e.text();
    EXPECT_EQ(mapped.message, e.text());
    EXPECT_FALSE(mapped.data);
  }
}

// Launch is not in the list because it looks the id up first: with no pins it would answer "not
// pinned" before noticing the missing service. Even a separator, which has no source to resolve,
// needs the service to be built.
TEST_F(ShortcutTools, WithoutAServiceTheToolsAnswerAnInternalError) {
  shortcuts_.reset();
  for (const auto& [tool, arguments] : {std::pair{"shortcut_list", json::object()}, {"app_search", json{{"query", ""}}},
                                        {"shortcut_add", json{{"separator", true}}}}) {
    const RpcError e = error(tool, arguments);
    EXPECT_EQ(e.code, kInternalError) << tool;
    EXPECT_EQ(e.message, "the shortcut service is not running; restart plivor") << tool;
  }
}

// The scripted platform, noting the thread its scan ran on.
class ThreadNotingPlatform final : public shortcuts::ShortcutPlatform {
 public:
  explicit ThreadNotingPlatform(std::shared_ptr<fake::FakePlatform> inner) : inner_(std::move(inner)) {}
  // Notes the thread first and then answers from the fake; the other overrides just forward.
  std::expected<std::vector<shortcuts::InstalledApp>, ShortcutError> scan_apps() const override {
    scanned_on = std::this_thread::get_id();
    return inner_->scan_apps();
  }
  std::expected<shortcuts::ShortcutTarget, ShortcutError> describe_path(const std::string& path) const override {
    return inner_->describe_path(path);
  }
  std::expected<std::optional<std::string>, ShortcutError> native_icon(const shortcuts::IconSource& source) const override {
    return inner_->native_icon(source);
  }
  std::expected<void, ShortcutError> open(const shortcuts::LaunchData& launch) const override { return inner_->open(launch); }
  shortcuts::ShortcutTarget describe_special(config::SpecialShortcut kind) const override { return inner_->describe_special(kind); }
  std::expected<void, ShortcutError> open_url(const std::string& url) const override { return inner_->open_url(url); }

  // Mutable because scan_apps is const. It keeps the default id, which names no thread, until a
  // scan has run, and the test reads it after the call has returned.
  mutable std::thread::id scanned_on;

 private:
  std::shared_ptr<fake::FakePlatform> inner_;
};

TEST_F(ShortcutTools, TheWaitsForTheWorkerRunOnTheBlockingPool) {
  auto platform = std::make_shared<ThreadNotingPlatform>(platform_);
  // The wrapper forwards to the fixture's fake, so the applications set up there are still found.
  shortcuts_ = std::make_shared<shortcuts::ShortcutService>(platform, data_dir() / "cache" / "icons");
  runtime::Runtime runtime;
  McpServer pooled = server().with_blocking_pool(runtime);
  const json found = testing::structured(testing::call_tool(pooled, "app_search", json{{"query", "scribble"}}));
  EXPECT_EQ(found["apps"].size(), 1u);
  // Shows that a scan took place at all; without it, the next check would also pass on the
  // untouched default id.
  EXPECT_NE(platform->scanned_on, std::thread::id());
  EXPECT_NE(platform->scanned_on, std::this_thread::get_id());  // call_tool runs the call on this thread
}

}  // namespace
}  // namespace plivor::mcp
