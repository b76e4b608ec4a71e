// The dispatch in process: versions and request generations, `_meta`, lists, tool calls and
// their shaping, prompts and the library's default answers.
#include "core/mcp/dispatch.hpp"
#include "core/mcp/server_info.hpp"
#include "core/mcp/tests/test_tools.hpp"

#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

namespace plivor::mcp {
namespace {

using nlohmann::json;

const std::string kVersionKey = "io.modelcontextprotocol/protocolVersion";
const std::string kCapsKey = "io.modelcontextprotocol/clientCapabilities";

// Fixture whose session_ carries over from call to call within a test: initialize sets its
// version, and later requests are answered by it. Each test gets a new fixture object, so no
// session leaks into the next.
class Dispatch : public ::testing::Test {
 protected:
  // Runs one request to its end on this thread. ctx.run() returns once the coroutine is done, so
  // the future is ready when get() is called, and the arguments outlive the coroutine. The result
  // keeps its key order, which ok() gives up.
  std::expected<nlohmann::ordered_json, RpcError> call(std::string_view method, json params = json::object()) {
    boost::asio::io_context ctx;
    auto f = boost::asio::co_spawn(ctx, handle_request(server_, std::string(method), params, json(1), session_), boost::asio::use_future);
    ctx.run();
    return f.get();
  }
  // Converts the answer to json, which sorts object keys. Expected dumps are therefore written in
  // byte order, and a test of the written order has to use call() instead. A failure is recorded
  // without stopping the test and gives a null value.
  json ok(std::string_view method, json params = json::object()) {
    auto r = call(method, std::move(params));
    EXPECT_TRUE(r.has_value()) << method << ": " << (r ? "" : r.error().message);
    return r ? json(*r) : json();
  }
  // On an unexpected success the caller gets a default RpcError, so the test records the failure
  // and goes on.
  RpcError err(std::string_view method, json params = json::object()) {
    auto r = call(method, std::move(params));
    EXPECT_FALSE(r.has_value()) << method << ": " << (r ? r->dump() : "");
    return r ? RpcError{} : r.error();
  }
  std::expected<std::shared_ptr<const std::string>, RpcError> text(std::string_view method, json params = json::object()) {
    boost::asio::io_context ctx;
    auto f = boost::asio::co_spawn(ctx, answer_text(server_, std::string(method), params, json(1), session_), boost::asio::use_future);
    ctx.run();
    return f.get();
  }
  void init(std::string_view version) { ok("initialize", {{"protocolVersion", version}, {"capabilities", json::object()}}); }

  McpServer server_ = testing::test_server();
  SessionProtocol session_;
};

TEST_F(Dispatch, InitializeAnswersTheServerInformation) {
  auto info = ok("initialize", {{"protocolVersion", "2025-06-18"}});
  EXPECT_EQ(info["protocolVersion"], "2025-06-18");
  EXPECT_EQ(info["capabilities"].dump(), R"({"prompts":{},"tools":{}})");
  EXPECT_EQ(info["serverInfo"].dump(), R"({"name":"plivor","version":"1.5.0"})");
  const std::string text = info["instructions"];
  // size() counts bytes, so the ellipsis looked for below adds three. An edit to the instructions
  // changes this number, and two newlines mean three lines of text.
  EXPECT_EQ(text.size(), 1449u);
  EXPECT_TRUE(text.starts_with("plivor is a desktop bar whose tiles are plugins;"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.find("ui_kit(sections=[\xE2\x80\xA6])"), std::string::npos);
  EXPECT_EQ(info.size(), 4u);
}

TEST_F(Dispatch, AnUnknownVersionMakesASessionOfTheAnsweredVersion) {
  logging::ScopedCapture capture;
  auto info = ok("initialize", {{"protocolVersion", "2099-01-01"}});
  EXPECT_EQ(info["protocolVersion"], "2025-11-25");
  auto hits = capture.find("plivor_core::mcp::protocol", "client requested unsupported protocol version; falling back to server default");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].fields.dump(), R"({"client_requested":"2099-01-01","server_fallback":"2025-11-25"})");
  EXPECT_EQ(session_.version, "2025-11-25");
  // An empty ping answer and a list without ttlMs are marks of the 2025-11-25 style; under
  // 2026-07-28 ping is refused and the list has the member.
  EXPECT_EQ(ok("ping"), json::object());
  EXPECT_FALSE(ok("tools/list").contains("ttlMs"));
}

TEST_F(Dispatch, OldStyleSessionsGetPlainResults) {
  init("2025-11-25");
  EXPECT_EQ(ok("ping"), json::object());
  // The cursor has no effect: the whole list comes back and no nextCursor follows.
  auto list = ok("tools/list", {{"cursor", "abc"}});
  ASSERT_EQ(list["tools"].size(), 2u);
  EXPECT_EQ(list["tools"][0]["name"], "echo_read");
  EXPECT_EQ(list["tools"][1]["name"], "fail_tool");
  EXPECT_EQ(list.size(), 1u) << list.dump();  // no nextCursor, ttlMs, cacheScope or resultType

  auto result = ok("tools/call", {{"name", "echo_read"}, {"arguments", {{"id", "clock"}, {"extra", 1}}}});
  EXPECT_FALSE(result.contains("resultType"));
  EXPECT_EQ(result["isError"], false);
  EXPECT_EQ(result["content"][0]["type"], "text");
  // The text item is the structured result as compact JSON. id "clock" comes back as "clock!" in
  // zeta, and the unknown member extra does not disturb the call.
  EXPECT_EQ(result["content"][0]["text"], R"({"alpha":"a \"quoted\" text","count":5,"zeta":"clock!"})");
  EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()), result["structuredContent"]);
}

TEST_F(Dispatch, NewStyleSessionsGetTheirMembers) {
  init("2026-07-28");
  // This version has no ping; the error message is the method name, the same form an unknown
  // method gets below.
  EXPECT_EQ(err("ping").message, "ping");
  auto list = ok("tools/list");
  EXPECT_EQ(list["resultType"], "complete");
  EXPECT_EQ(list["ttlMs"], 0);
  EXPECT_EQ(list["cacheScope"], "public");
  auto result = ok("tools/call", {{"name", "echo_read"}, {"arguments", {{"id", "x"}}}});
  EXPECT_EQ(result["resultType"], "complete");
  EXPECT_EQ(ok("prompts/list")["resultType"], "complete");
}

TEST_F(Dispatch, RequestMetadataRules) {
  init("2025-11-25");
  // A version string in _meta takes precedence over the session's: the session is valid, yet the
  // request is refused for the unknown one.
  auto unknown = err("tools/list", {{"_meta", {{kVersionKey, "2030-01-01"}}}});
  EXPECT_EQ(unknown.code, -32022);
  EXPECT_EQ(unknown.message, "Unsupported protocol version");
  EXPECT_EQ(unknown.data->dump(),
            R"({"requested":"2030-01-01","supported":["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"]})");

  // Naming 2026-07-28 also makes the capabilities member mandatory; the message lists just the
  // members that are missing or malformed.
  auto only_version = err("tools/list", {{"_meta", {{kVersionKey, "2026-07-28"}}}});
  EXPECT_EQ(only_version.code, -32602);
  EXPECT_EQ(only_version.message, "request _meta is missing or has malformed required fields: " + kCapsKey);

  // server/discover needs both members even though the session's version is an older one, and the
  // version key is listed first.
  auto discover = err("server/discover");
  EXPECT_EQ(discover.message, "request _meta is missing or has malformed required fields: " + kVersionKey + ", " + kCapsKey);

  auto numeric = err("server/discover", {{"_meta", {{kVersionKey, 20260728}, {kCapsKey, json::object()}}}});
  EXPECT_EQ(numeric.message, "request _meta is missing or has malformed required fields: " + kVersionKey);
  // Elsewhere a number is ignored and the session's version applies.
  EXPECT_EQ(ok("ping", {{"_meta", {{kVersionKey, 1}}}}), json::object());

  // With both members present the older session gets the new-style answer for this request, as
  // cacheScope on the list shows.
  auto full = json{{"_meta", {{kVersionKey, "2026-07-28"}, {kCapsKey, {{"roots", json::object()}}}}}};
  auto d = ok("server/discover", full);
  EXPECT_EQ(d["supportedVersions"].size(), 5u);
  EXPECT_EQ(d["resultType"], "complete");
  EXPECT_EQ(d["_meta"]["io.modelcontextprotocol/serverInfo"].dump(), R"({"name":"plivor","version":"1.5.0"})");
  EXPECT_EQ(ok("tools/list", full)["cacheScope"], "public");
}

TEST_F(Dispatch, ToolCalls) {
  init("2025-11-25");
  // Tool names are compared with case, so Echo_Read does not find echo_read.
  EXPECT_EQ(err("tools/call", {{"name", "Echo_Read"}}).message, "tool not found");

  // null stands for leaving arguments out. That and {} both fail with the missing field, while id
  // 5 fails with the wrong type. Bad arguments come back as a result with isError set, not as an
  // RPC error.
  for (const json& args : {json(nullptr), json::object(), json{{"id", 5}}}) {
    json params = {{"name", "echo_read"}};
    if (!args.is_null()) params["arguments"] = args;
    auto r = ok("tools/call", params);
    EXPECT_EQ(r["isError"], true) << args.dump();
    EXPECT_FALSE(r.contains("structuredContent"));
    const std::string text = r["content"][0]["text"];
    EXPECT_TRUE(text.starts_with("failed to deserialize parameters: ")) << text;
    EXPECT_NE(text.find(args.is_null() || args.empty() ? "missing field `id`" : "invalid type"), std::string::npos) << text;
  }

  // An error from the tool's body, by contrast, becomes an RPC error that carries its code,
  // message and data.
  auto failed = err("tools/call", {{"name", "fail_tool"}, {"arguments", {{"ignored", true}}}});
  EXPECT_EQ(failed.code, -32603);
  EXPECT_EQ(failed.message, "cannot persist config: disk full");
  EXPECT_EQ(failed.data->dump(), R"({"k":1})");
}

TEST_F(Dispatch, PublishedSchemas) {
  auto tools = ok("tools/list")["tools"];
  const json& echo = tools[0];
  EXPECT_EQ(echo["inputSchema"]["$schema"], "https://json-schema.org/draft/2020-12/schema");
  // Title and description are left off the root of the schema, while the descriptions of the
  // properties stay.
  EXPECT_FALSE(echo["inputSchema"].contains("title"));
  EXPECT_FALSE(echo["inputSchema"].contains("description"));
  EXPECT_EQ(echo["inputSchema"]["properties"]["id"]["description"], "Plugin id.");
  EXPECT_FALSE(echo["outputSchema"].contains("description"));
  // A tool without parameters gets a bare object schema with no $schema member, and an absent
  // output schema is left out rather than written as null.
  EXPECT_EQ(tools[1]["inputSchema"].dump(), R"({"properties":{},"type":"object"})");
  EXPECT_FALSE(tools[1].contains("outputSchema"));
  for (const auto& t : tools) {
    for (const char* absent : {"title", "annotations", "icons", "_meta"}) EXPECT_FALSE(t.contains(absent));
  }
}

TEST_F(Dispatch, PromptsAndDefaultAnswers) {
  init("2025-11-25");
  EXPECT_EQ(ok("prompts/list").dump(), R"({"prompts":[{"description":"Says hello.","name":"hello"}]})");
  EXPECT_EQ(ok("prompts/get", {{"name", "hello"}}).dump(), R"({"messages":[]})");
  auto missing = err("prompts/get", {{"name", "design"}});
  EXPECT_EQ(missing.code, -32602);
  EXPECT_EQ(missing.message, "prompt 'design' not found");
  EXPECT_EQ(missing.data->dump(), R"({"available_prompts":["hello"]})");

  // Completion and the resource lists answer with empty results, although initialize announces
  // only prompts and tools.
  EXPECT_EQ(ok("completion/complete").dump(), R"({"completion":{"values":[]}})");
  EXPECT_EQ(ok("resources/list").dump(), R"({"resources":[]})");
  EXPECT_EQ(ok("resources/templates/list").dump(), R"({"resourceTemplates":[]})");
  // Known but unanswered methods and the made-up foo/bar get the same error: -32601 with the
  // method name as message and no data.
  for (std::string_view m : {"logging/setLevel", "resources/read", "resources/subscribe", "resources/unsubscribe",
                             "subscriptions/listen", "tasks/get", "tasks/update", "tasks/cancel", "foo/bar"}) {
    auto e = err(m);
    EXPECT_EQ(e.code, -32601);
    EXPECT_EQ(e.message, m);
    EXPECT_FALSE(e.data.has_value());
  }
}

}  // namespace
}  // namespace plivor::mcp

namespace plivor::mcp {
namespace {

// The endpoint's text answers, the prepared lists among them, are the dispatch's answers written out.
TEST_F(Dispatch, TextAnswersAreTheAnswersWrittenOut) {
  // Under an older session this picks the 2026 form for one request, so a prepared list must be
  // chosen by the request's version and not the session's.
  const json v2026 = {{"_meta", {{kVersionKey, "2026-07-28"}, {kCapsKey, json::object()}}}};
  const json unknown = {{"_meta", {{kVersionKey, "2030-01-01"}}}};
  init("2025-11-25");
  for (const auto& [method, params] : std::vector<std::pair<std::string, json>>{
           {"tools/list", json::object()}, {"tools/list", {{"cursor", "x"}}}, {"tools/list", v2026}, {"tools/list", unknown},
           {"prompts/list", json::object()}, {"prompts/list", v2026}, {"ping", json::object()},
           {"tools/call", {{"name", "echo_read"}, {"arguments", {{"id", "q"}}}}}, {"foo/bar", json::object()}}) {
    auto as_json = call(method, params);
    auto as_text = text(method, params);
    // Fatal, because as_text is dereferenced below; there the first star opens the expected and
    // the second the shared string.
    ASSERT_EQ(as_json.has_value(), as_text.has_value()) << method << params.dump();
    if (as_json) {
      EXPECT_EQ(**as_text, plivor::json::to_compact(*as_json)) << method << params.dump();
    } else {
      EXPECT_EQ(as_text.error().to_json().dump(), as_json.error().to_json().dump()) << method;
    }
  }
  SessionProtocol fresh;
  session_ = fresh;
  init("2026-07-28");
  EXPECT_EQ(**text("tools/list"), plivor::json::to_compact(*call("tools/list")));
  EXPECT_NE((*text("tools/list"))->find(R"("ttlMs":0)"), std::string::npos);
}

}  // namespace
}  // namespace plivor::mcp

namespace plivor::mcp {
namespace {

// Lists the keys as stored; with plain json they would come out sorted and the order checks would
// prove nothing.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// A listed tool's members keep the definition's order, prepared or live; the schemas are the
// records' shared documents, not copies.
TEST_F(Dispatch, ListedToolsKeepTheDefinitionsOrder) {
  ToolRouter tools = testing::test_tool_router();
  // Registered without a body, which is enough here because the tool is listed and not called.
  tools.add(ToolDefinition{.name = "annotated",
                           .description = "Has every member.",
                           .input_schema = input_schema_of<testing::EchoParams>(),
                           .output_schema = output_schema_of<testing::EchoResult>(),
                           .annotations = json{{"readOnlyHint", true}, {"idempotentHint", true}}},
            nullptr);
  server_ = McpServer::create_with_routers("/nonexistent", nullptr, nullptr, {}, nullptr, capture::make_capture_channel(),
                                           std::move(tools), testing::test_prompt_router());
  const ToolRegistration* echo = server_.tool_router().find("echo_read");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->definition->input_schema.get(), input_schema_of<testing::EchoParams>().get());
  EXPECT_EQ(echo->definition->output_schema.get(), output_schema_of<testing::EchoResult>().get());

  const std::vector<std::string> all{"name", "description", "inputSchema", "outputSchema", "annotations"};
  for (const char* version : {"2025-11-25", "2026-07-28"}) {
    session_ = SessionProtocol{};
    init(version);
    auto live = call("tools/list");
    ASSERT_TRUE(live);
    const auto& listed = (*live)["tools"];
    // The list is sorted by name, so annotated comes first although it was added last, followed by
    // echo_read and fail_tool.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(keys_of(listed[0]), all) << version;
    // echo_read has no annotations and so the first four keys; fail_tool has no output schema
    // either and keeps three.
    EXPECT_EQ(keys_of(listed[1]), std::vector<std::string>(all.begin(), all.begin() + 4)) << version;
    EXPECT_EQ(keys_of(listed[2]), std::vector<std::string>(all.begin(), all.begin() + 3)) << version;
    // Inside a member, and around the list, byte order as everywhere else.
    EXPECT_EQ(listed[0]["annotations"].dump(), R"({"idempotentHint":true,"readOnlyHint":true})");
    EXPECT_EQ(keys_of(listed[1]["inputSchema"]), keys_of(plivor::json::to_ordered(*input_schema_of<testing::EchoParams>())));
    // this-> is needed: inside its own initialiser, text already names the string being declared.
    const std::string text = **this->text("tools/list");
    EXPECT_EQ(text, plivor::json::to_compact(*live)) << version;
    EXPECT_TRUE(text.find(R"({"name":"annotated","description":"Has every member.","inputSchema":{)") != std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace plivor::mcp
