// The store tools over a store client on a table-driven store and a stand-in for the supervisor:
// every store refusal as -32602 with the store's text, the terms gate in front of both installs,
// a second install refused while one runs, an edited copy replaced only when confirmed, and the
// outcomes of a first install and of one that is still starting.
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/legal/acceptance.hpp"
#include "core/legal/install_gate.hpp"
#include "core/mcp/bar_tools/tests/tool_calls.hpp"
#include "core/mcp/registrations.hpp"
#include "core/mcp/store_tools/store_tools.hpp"
#include "core/store/install/tests/install_fixture.hpp"

namespace plivor::mcp {
namespace {

using nlohmann::json;
using testing::answer_text_of;
using testing::call_tool;
using testing::failure;
using testing::keys_in_order;
using testing::structured;
namespace st = store::testing;
namespace fs = std::filesystem;

// Fixture with two ways into the tools: install() runs the plugin body directly and hands back the
// typed outcome, while call_tool() on server() goes through argument decoding and answer shaping.
// Both work on the same client, so what one installs the other sees.
class StoreTools : public st::InstallFixture {
 protected:
  // Builds a new server at each use; the state that lasts between calls lives in the client
  // handle, so a test can call server(client) repeatedly. A null client gives the server without a
  // store that the -32603 case needs.
  McpServer server(store::StoreClientHandle client) {
    return McpServer::create_with_routers(data(), nullptr, nullptr, nullptr, nullptr, capture::make_capture_channel(),
                                          build_tool_router(), PromptRouter{})
        .with_store_client(std::move(client));
  }
  // ASSERT_TRUE returns only from this helper, so a failed recording marks the test as failed but
  // its body runs on and meets the terms gate.
  void accept_terms() { ASSERT_TRUE(legal::record_terms_acceptance(data(), legal::now_epoch_ms())); }
  // Blocks until the coroutine has finished, so a test that needs something to happen during an
  // install must call this from another thread. host_ takes the supervisor's place.
  std::expected<store::InstallOutcome, RpcError> install(store::StoreClientHandle client, std::string version,
                                                         bool confirm = false, std::string id = "x") {
    return run(store_install_plugin(std::move(client), host_,
                                    {.id = std::move(id), .expected_version = std::move(version), .confirm_modified = confirm}));
  }
  // Reduces a result to one string for comparison with the expected refusal. A success becomes
  // "installed", so an install that should have been refused shows up as a text mismatch, and each
  // refusal has its code checked on the way.
  static std::string text_of(const std::expected<store::InstallOutcome, RpcError>& r) {
    if (r) return "installed";
    EXPECT_EQ(r.error().code, kInvalidParams) << r.error().message;
    return r.error().message;
  }
};

TEST_F(StoreTools, BothInstallsPassTheTermsGateFirst) {
  auto client = open();
  publish("1.0.0", st::plugin_files("1.0.0"));
  EXPECT_EQ(text_of(install(client, "1.0.0")), legal::terms_not_accepted_text);
  // "sand" is in no catalog here; getting the terms text instead of "not listed" shows that the
  // gate comes before the lookup.
  const RpcError theme = failure(call_tool(server(client), "store_install_theme", json{{"name", "sand"}, {"expectedVersion", "1"}}));
  EXPECT_EQ(theme.code, kInvalidParams);
  EXPECT_EQ(theme.message, legal::terms_not_accepted_text);
  // No request went out, so the gate also comes before the catalog refresh that an install starts
  // with.
  EXPECT_TRUE(http_->take_requests().empty());
  EXPECT_FALSE(fs::exists(plugin_dir()));
}

TEST_F(StoreTools, StoreRefusalsAreInvalidParamsWithTheStoresText) {
  accept_terms();
  auto client = open();
  // Nothing reachable yet.
  EXPECT_EQ(text_of(install(client, "1.0.0")),
            "the store could not be reached (no connection to store.test: Could not connect to server; check the network "
            "connection); installing needs a fresh catalog \u2014 try again");
  const RpcError detail = failure(call_tool(server(client), "store_detail", json{{"kind", "plugin"}, {"id", "x"}}));
  EXPECT_EQ(detail.code, kInvalidParams);
  EXPECT_EQ(detail.message, "no catalog is available yet; refresh the store while online");

  publish("1.0.0", st::plugin_files("1.0.0"));
  // The versions are compared as text: "1.0" does not match the listed "1.0.0".
  EXPECT_EQ(text_of(install(client, "1.0")),
            "the listing of \"x\" changed since you looked (expected 1.0, now 1.0.0); refresh and try again");
  // An upper-case letter, a dot, a slash and an empty id each break the id rule. The text differs
  // from the "y" case below, so the form of the id is judged before the catalog is searched for
  // it.
  for (const std::string id : {"X", "a.b", "a/b", ""})
    EXPECT_EQ(text_of(install(client, "1.0.0", false, id)), "\"" + id + "\" is not a valid id; ids contain only [a-z0-9-]");
  EXPECT_EQ(text_of(install(client, "1.0.0", false, "y")), "\"y\" is not listed in the catalog; refresh the store");
  // "x" is listed, but as a plugin: the lookup goes by kind and id together, so the theme "x" is
  // unknown.
  const RpcError unlisted = failure(call_tool(server(client), "store_detail", json{{"kind", "theme"}, {"id", "x"}}));
  EXPECT_EQ(unlisted.code, kInvalidParams);
  EXPECT_EQ(unlisted.message, "\"x\" is not listed in the catalog; refresh the store");
  const RpcError theme = failure(call_tool(server(client), "store_install_theme", json{{"name", "sand"}, {"expectedVersion", "1"}}));
  EXPECT_EQ(theme.code, kInvalidParams);
  EXPECT_EQ(theme.message, "\"sand\" is not listed in the catalog; refresh the store");
  EXPECT_FALSE(fs::exists(plugin_dir()));

  // The arguments decode before the store is looked at; -32603 only without a client.
  const RpcError undecoded = failure(call_tool(server(client), "store_install_plugin", json{{"expectedVersion", "1"}}));
  EXPECT_EQ(undecoded.code, kInvalidParams);
  EXPECT_TRUE(undecoded.message.starts_with("failed to deserialize parameters: ")) << undecoded.message;
  const RpcError absent = failure(call_tool(server(nullptr), "store_install_theme", json{{"name", "a"}, {"expectedVersion", "1"}}));
  EXPECT_EQ(absent.code, kInternalError);
  EXPECT_EQ(absent.message, "the Community Store client is not available");
}

TEST_F(StoreTools, AFirstInstallAnswersItsOutcomeAndTheViewShowsIt) {
  accept_terms();
  auto client = open();
  publish("1.0.0", st::plugin_files("1.0.0"));
  auto done = install(client, "1.0.0");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->version, "1.0.0");
  EXPECT_FALSE(done->replaced_version);
  EXPECT_FALSE(done->backup);
  EXPECT_TRUE(done->settled);
  EXPECT_EQ(done->status, plugins::PluginStatus::running);

  const json overview = structured(call_tool(server(client), "store_overview", json{{"ignored", true}}));
  EXPECT_EQ(overview["catalogState"], "fresh");
  EXPECT_EQ(overview["hostOs"], "linux");
  EXPECT_EQ(overview["pending"], nullptr);
  ASSERT_EQ(overview["entries"].size(), 1u);
  EXPECT_EQ(overview["entries"][0]["installed"]["version"], "1.0.0");
  const json refreshed = structured(call_tool(server(client), "store_refresh", std::nullopt));
  EXPECT_EQ(refreshed["catalogState"], "fresh");
  EXPECT_EQ(refreshed["entries"], overview["entries"]);

  // On the wire the view keeps its members' declared order, in the text item and in the
  // structured content alike, inside the frame's sorted keys.
  using Keys = std::vector<std::string>;
  for (const char* tool : {"store_overview", "store_refresh"}) {
    SCOPED_TRACE(tool);
    const std::string text = answer_text_of(server(client), tool, json::object());
    // parse_ordered keeps the keys as they were written; nlohmann::json sorts them, so the
    // comparisons above could not notice a changed order.
    auto answer = plivor::json::parse_ordered(text);
    ASSERT_TRUE(answer) << text;
    EXPECT_EQ(keys_in_order(*answer), (Keys{"content", "isError", "structuredContent"}));
    auto item = plivor::json::parse_ordered((*answer)["content"][0]["text"].get<std::string>());
    ASSERT_TRUE(item);
    for (const auto* view : {&*item, &(*answer)["structuredContent"]}) {
      EXPECT_EQ(keys_in_order(*view),
                (Keys{"catalogState", "generatedAt", "fetchedAt", "lastError", "appVersion", "hostOs", "entries", "pending"}));
      const auto& entry = (*view)["entries"][0];
      EXPECT_EQ(keys_in_order(entry),
                (Keys{"kind", "id", "name", "version", "description", "keywords", "icon", "screenshots", "author", "repo",
                      "runtime", "requires", "path", "commit", "ref", "updatedAt", "installed", "update", "blocked",
                      "incompatible", "installable"}));
      EXPECT_EQ(keys_in_order(entry["author"]), (Keys{"login", "url"}));
      EXPECT_EQ(keys_in_order(entry["repo"]), (Keys{"url", "nameWithOwner", "license", "stars", "archived", "pushedAt"}));
      EXPECT_EQ(keys_in_order(entry["requires"]), (Keys{"plivor", "os", "external"}));
      EXPECT_EQ(keys_in_order(entry["installed"]), (Keys{"version", "commit", "origin", "modified", "deactivated", "blocked"}));
    }
    EXPECT_NE(text.find(R"(,"isError":false,"structuredContent":{"catalogState":"fresh","generatedAt":)"), std::string::npos)
        << text;
  }
}

TEST_F(StoreTools, AThemeInstallAnswersTheFileItWrote) {
  accept_terms();
  // The listing's hash is computed from this body, and the same 40-character commit goes into the
  // download URL and the source record, so the listing and the served file agree. Edit the body
  // and the hash follows.
  const std::string body = R"({"--pv-accent": "#123456"})";
  const std::string url = "https://raw.githubusercontent.com/o/t/" + std::string(40, 'a') + "/themes/sand.json";
  const std::string item =
      R"({"kind":"theme","id":"sand","name":"Sand","version":"1.0.0","source":{"commit":")" + std::string(40, 'a') +
      R"(","ref":"v1","fileUrl":")" + url + R"(","sha256":")" + hash::sha256_hex(body) +
      R"("},"author":{"login":"o","url":"u"},"repo":{"id":8,"url":"https://github.com/o/t","nameWithOwner":"o/t"},)"
      R"("path":"themes/sand.json","updatedAt":"t","detailSha256":"d"})";
  http_->route(url, st::fetched(body));
  serve(st::catalog_json("2026-12-01T00:00:00Z", {item}));
  auto client = open();
  const RpcError changed = failure(call_tool(server(client), "store_install_theme", json{{"name", "sand"}, {"expectedVersion", "1.0"}}));
  EXPECT_EQ(changed.message, "the listing of \"sand\" changed since you looked (expected 1.0, now 1.0.0); refresh and try again");
  // The outcome in its declared order, as the endpoint writes it.
  const std::string text = answer_text_of(server(client), "store_install_theme", json{{"name", "sand"}, {"expectedVersion", "1.0.0"}});
  const std::string outcome = R"({"name":"sand","version":"1.0.0","path":)" +
                              plivor::json::to_compact(json((data() / "themes" / "sand.json").string())) + R"(,"active":false})";
  // outcome appears twice: json(outcome) makes a JSON string of it, with its quotes escaped, for
  // the text item, and the bare text is the object under structuredContent.
  EXPECT_EQ(text, R"({"content":[{"text":)" + plivor::json::to_compact(json(outcome)) +
                      R"(,"type":"text"}],"isError":false,"structuredContent":)" + outcome + "}");
  EXPECT_TRUE(fs::is_regular_file(data() / "themes" / "sand.json"));
  const RpcError again = failure(call_tool(server(client), "store_install_theme", json{{"name", "sand"}, {"expectedVersion", "1.0.0"}}));
  EXPECT_EQ(again.message, "\"sand\" is already installed; the catalog has no newer or changed version to install");
}

TEST_F(StoreTools, AnEditedCopyIsReplacedOnlyWithConfirmModified) {
  accept_terms();
  auto client = open();
  publish("1.0.0", st::plugin_files("1.0.0"));
  ASSERT_TRUE(install(client, "1.0.0"));
  st::put(plugin_dir() / "mine.txt", "my edit");
  // A newer version is published first, so the refusal below is due to the added file and not to
  // having nothing new to install.
  publish("2.0.0", st::plugin_files("2.0.0"));
  EXPECT_EQ(text_of(install(client, "2.0.0")),
            "\"x\" was edited locally since the store installed it; confirm to replace it (a backup is kept in " +
                backup_dir().string() + ")");
  EXPECT_EQ(st::slurp(plugin_dir() / "mine.txt"), "my edit");
  // A start that reports nothing within the wait still completes the install.
  host_->start_reports.reset();
  auto done = install(client, "2.0.0", true);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->replaced_version, "1.0.0");
  EXPECT_EQ(done->backup, backup_dir().string());
  // An unsettled start is still a success: the older version has been replaced, and the caller
  // learns that the new one is starting.
  EXPECT_FALSE(done->settled);
  EXPECT_EQ(done->status, plugins::PluginStatus::starting);
  EXPECT_EQ(st::slurp(backup_dir() / "mine.txt"), "my edit");
}

TEST_F(StoreTools, ASecondInstallIsRefusedAtOnceWhileOneRuns) {
  accept_terms();
  auto client = open();
  publish("1.0.0", st::plugin_files("1.0.0"));
  // The first install's catalog request waits until the other calls have been answered.
  const auto catalog = run(http_->get(*text::parse_url(st::catalog_url), std::nullopt, 1 << 20));
  // entered tells the test that the install has reached its catalog request; released holds it
  // there. A second set_value on entered would throw, so the catalog may be requested just once
  // while this handler is in place. The handler captures a copy of the shared_future, which a
  // plain future would not allow.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  http_->route(st::catalog_url, [&entered, released, catalog](const std::optional<std::string>&) {
    entered.set_value();
    released.wait();
    return catalog;
  });
  // Starts as an error, because a default-constructed expected would hold a value and let the
  // check at the end pass without an install.
  std::expected<store::InstallOutcome, RpcError> first = std::unexpected(RpcError{});
  std::thread running([&] { first = install(client, "1.0.0"); });
  // Waiting here makes sure that the install slot is taken before the other calls try it.
  entered.get_future().wait();
  // One slot serves plugins and themes. "sand" is not listed, yet the answer is the busy text, so
  // the slot is tried before the lookup. A call that queued for the slot would hang the test,
  // because the release comes after the loop.
  for (const auto& [tool, arguments] :
       {std::pair{"store_install_plugin", json{{"id", "x"}, {"expectedVersion", "1.0.0"}}},
        std::pair{"store_install_theme", json{{"name", "sand"}, {"expectedVersion", "1.0.0"}}}}) {
    const RpcError busy = failure(call_tool(server(client), tool, arguments));
    EXPECT_EQ(busy.code, kInvalidParams) << tool;
    EXPECT_EQ(busy.message, "another install is running; wait for it to finish") << tool;
  }
  // The view runs beside it, before the install's refresh has brought the first catalog.
  EXPECT_EQ(structured(call_tool(server(client), "store_overview", std::nullopt))["catalogState"], "unavailable");
  // Release before join: the other way round, join would wait for a thread that waits for the
  // release. The join also makes first readable here, since the thread writes it by reference.
  release.set_value();
  running.join();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->settled);
}

}  // namespace
}  // namespace plivor::mcp
