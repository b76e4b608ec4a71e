// plugin_commands and plugin_call through the production router, on a supervisor whose session
// registry the test fills; the plugin's answers go into the session's pending table as the
// transport would put them, and the pending table's time is a manual clock.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/json/writer.hpp"
#include "core/mcp/dispatch.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/plugin_command_tools.hpp"
#include "core/plugins/rpc/transport.hpp"
#include "core/plugins/supervisor/tests/bare_supervisor.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::mcp {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

// Everything runs on the test's own thread. A call starts in begin(), which polls ctx_ until the
// tool waits; the request line is then taken from queue_, its id is copied into the answer, and
// completing that id in pending_ lets the next settle() finish the call.
class CommandTools : public ::testing::Test {
 protected:
  McpServer server() {
    // Each server shares supervisor_, so a plugin registered before or after this call is seen
    // through it.
    return McpServer::create_with_routers(temp_.path(), nullptr, nullptr, supervisor_, nullptr, {}, build_tool_router(),
                                          {});
  }

  void run_plugin(std::vector<plugins::PluginCommandInfo> commands) {
    queue_.emplace(plugins::StdinQueue::make(ctx_.get_executor(), plugins::stdin_queue_capacity));
    // The argument is evaluated before emplace destroys the old guard, so on a second run_plugin
    // the new session is registered while the first is still held. The new one must survive the
    // end of the old guard, which the second listing in OnlyARunningSessionIsSeen relies on.
    guard_.emplace(plugins::register_live_plugin(plugins::testing::sessions_of(*supervisor_), "clock",
                                                 plugins::RpcClient(queue_->senders[0], pending_), std::move(commands)));
  }

  // Runs what is ready until nothing is; time moves only when the test advances the clock.
  void settle() {
    // One pass can make further handlers ready, so it polls until a pass runs none.
    while (ctx_.poll() > 0) {
    }
    // An io_context that runs out of work stops, and a later poll would return 0 at once without
    // running anything.
    ctx_.restart();
  }

  // Starts one call; `out` receives its outcome.
  void begin(const McpServer& s, const std::string& tool, std::optional<json> arguments,
             std::optional<CallOutcome>& out) {
    // The tool must be in the router, since the result of find is dereferenced directly. The
    // outcome is written through a reference, so `out` has to outlive the coroutine.
    auto route = s.tool_router().find(tool)->route;
    asio::co_spawn(ctx_, (*route)(ToolCallContext{s, tool, std::move(arguments), {}}),
                   [&out](std::exception_ptr e, CallOutcome r) {
                     // Rethrown out of poll() and settle() into the test, so a tool that throws is
                     // not mistaken for one that is still waiting.
                     if (e) std::rethrow_exception(e);
                     out = std::move(r);
                   });
    settle();
  }

  // Runs one call; `answer`, when given, is the plugin's envelope (without id) for the request
  // the call writes.
  CallOutcome call(const std::string& tool, std::optional<json> arguments, std::optional<json> answer = {}) {
    auto s = server();
    std::optional<CallOutcome> out;
    begin(s, tool, std::move(arguments), out);
    if (answer) {
      std::optional<std::string> line;
      // ASSERT macros need a void function, so the failure is recorded here and the return below
      // ends the call with an empty error.
      EXPECT_TRUE(queue_ && queue_->receiver.try_receive(line)) << "nothing written";
      if (!line) return std::unexpected(RpcError{});
      (*answer)["id"] = json::parse(*line)["id"];
      (*answer)["jsonrpc"] = "2.0";
      // The answer goes through text and classify_line, so the result has the form it gets from a
      // line the plugin printed. std::get throws if the envelope is not a response.
      auto m = plugins::classify_line(answer->dump());
      auto& response = std::get<plugins::message::Response>(m);
      EXPECT_TRUE(pending_->complete(response.id, std::move(response.result)));
      // The waiting call continues on ctx_, which runs only when polled.
      settle();
    }
    EXPECT_TRUE(out) << tool << " did not finish";
    return out ? std::move(*out) : std::unexpected(RpcError{});
  }
  // For refusals made without the plugin: no answer is supplied, so a call that wrote a request
  // and waited would be reported as unfinished.
  RpcError error(const std::string& tool, std::optional<json> arguments) {
    auto out = call(tool, std::move(arguments));
    EXPECT_FALSE(out);
    if (out) return {};
    EXPECT_EQ(out.error().code, kInvalidParams);
    EXPECT_FALSE(out.error().data);
    return out.error();
  }

  files::TempDir temp_{"h35-command-tools"};
  asio::io_context ctx_;
  runtime::ManualClock clock_;
  std::shared_ptr<plugins::PluginSupervisor> supervisor_ = plugins::testing::bare_supervisor(temp_.path(), &clock_);
  std::shared_ptr<plugins::PendingTable> pending_ = std::make_shared<plugins::PendingTable>(clock_);
  std::optional<plugins::StdinQueue::Ends> queue_;
  // Members are destroyed in reverse order, so the registration ends first, while the supervisor
  // it belongs to still exists. clock_ stands above supervisor_ and pending_ because both are
  // built with it.
  std::optional<plugins::LivePluginGuard> guard_;
};

// The input schema comes before the output schema; the title "Out" is there to tell them apart in
// the listing.
std::vector<plugins::PluginCommandInfo> one_command() {
  return {{"refresh", "Reload now", json{{"type", "object"}}, json{{"type", "object"}, {"title", "Out"}}}};
}

TEST_F(CommandTools, OnlyARunningSessionIsSeen) {
  const std::string not_running = "plugin \"clock\" is not running";
  EXPECT_EQ(error("plugin_commands", json{{"id", "clock"}}).message, not_running);
  EXPECT_EQ(error("plugin_call", json{{"id", "clock"}, {"command", "refresh"}, {"arguments", json::object()}}).message,
            not_running);
  // The id rule comes before the registry.
  EXPECT_EQ(error("plugin_commands", json{{"id", "Clock"}}).message,
            "plugin id \"Clock\" must be non-empty and contain only [a-z0-9-]");

  // A running plugin without commands gives an empty list, not an error.
  run_plugin({});
  auto none = call("plugin_commands", json{{"id", "clock"}});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->at("content")[0].at("text"), "{\"commands\":[]}");
  EXPECT_EQ(error("plugin_call", json{{"id", "clock"}, {"command", "refresh"}, {"arguments", json::object()}}).message,
            "unknown command; use plugin_commands to discover supported commands");

  run_plugin(one_command());
  auto listed = call("plugin_commands", json{{"id", "clock"}});
  ASSERT_TRUE(listed);
  // Keys come out sorted: "title" precedes "type" although one_command() gives them the other way
  // round.
  EXPECT_EQ(listed->at("content")[0].at("text"),
            R"({"commands":[{"description":"Reload now","inputSchema":{"type":"object"},"name":"refresh",)"
            R"("outputSchema":{"title":"Out","type":"object"}}]})");
  EXPECT_EQ(listed->at("structuredContent"), json::parse(listed->at("content")[0].at("text").get<std::string>()));
}

TEST_F(CommandTools, CallDecodingAndRefusals) {
  run_plugin(one_command());
  const json id = {{"id", "clock"}, {"command", "refresh"}};
  // A missing field is refused by the decoder, whereas an explicit null, tried below, gets past it
  // and is refused by the body.
  EXPECT_EQ(error("plugin_call", id).message, "failed to deserialize parameters: missing field `arguments`");
  EXPECT_EQ(error("plugin_call", json{{"id", "clock"}, {"arguments", json::object()}}).message,
            "failed to deserialize parameters: missing field `command`");
  EXPECT_TRUE(error("plugin_call", json{{"id", "clock"}, {"command", 1}, {"arguments", json::object()}})
                  .message.starts_with("failed to deserialize parameters: field `command`: invalid type: integer `1`"));
  // Any value passes the decoder; the body wants an object.
  for (json arguments : {json(nullptr), json::array(), json("x"), json(2)}) {
    json args = id;
    args["arguments"] = arguments;
    // These four are refused for their kind; none comes near the size limit.
    EXPECT_EQ(error("plugin_call", args).message, "command arguments must be an object of at most 512 KiB");
  }
  // Names are matched exactly, with no change of case and no trimming.
  for (std::string name : {"Refresh", " refresh", "refresh "}) {
    EXPECT_EQ(error("plugin_call", json{{"id", "clock"}, {"command", name}, {"arguments", json::object()}}).message,
              "unknown command; use plugin_commands to discover supported commands");
  }
}

TEST_F(CommandTools, AnObjectResultIsStructuredContentAnyOtherOnlyText) {
  run_plugin(one_command());
  const json args = {{"id", "clock"}, {"command", "refresh"}, {"arguments", {{"requestId", "r1"}}}};
  // A null result is still a successful answer, with "null" as its text. The object has nested
  // keys out of order, a fraction and a two-byte UTF-8 character, all of which must match the
  // compact writer's text.
  for (json result : {json{{"b", 1}, {"a", {{"d", 2.5}, {"c", "\xc3\xa9"}}}}, json(nullptr), json(3), json::array({1}),
                      json("text"), json(false)}) {
    auto out = call("plugin_call", args, json{{"result", result}});
    ASSERT_TRUE(out) << result.dump();
    EXPECT_EQ(out->at("content"), json::array({{{"type", "text"}, {"text", plivor::json::to_compact(result)}}}));
    // For other kinds the field is absent, not null.
    EXPECT_EQ(out->contains("structuredContent"), result.is_object()) << result.dump();
    if (result.is_object()) {
      EXPECT_EQ(out->at("structuredContent"), result);
    }
    EXPECT_EQ(out->at("isError"), false);
  }
  auto failed = call("plugin_call", args, json{{"error", {{"code", -32000}, {"message", "disk full"}}}});
  ASSERT_FALSE(failed);
  // The plugin's own code does not become the code of the RPC error; -32000 appears only in the
  // message.
  EXPECT_EQ(failed.error().code, kInvalidParams);
  EXPECT_EQ(failed.error().message, "plugin answered with an error: disk full (code -32000)");
}

TEST_F(CommandTools, AnUnansweredCallEndsAtItsTimeoutOnTheClock) {
  run_plugin(one_command());
  auto s = server();
  std::optional<CallOutcome> out;
  // begin() is used directly because call() expects an outcome before it returns, and this test
  // has to move the clock while the request is open.
  begin(s, "plugin_call", json{{"id", "clock"}, {"command", "refresh"}, {"arguments", json::object()}}, out);
  std::optional<std::string> line;
  ASSERT_TRUE(queue_->receiver.try_receive(line)) << "nothing written";
  clock_.advance(std::chrono::milliseconds(9999));
  // Without this poll the check below would hold even if the timeout came too early, as the
  // coroutine would not have run.
  settle();
  EXPECT_FALSE(out) << "answered before the timeout";
  // 9999 + 1 = 10000 ms: the call ends exactly at the limit, not one tick after it.
  clock_.advance(std::chrono::milliseconds(1));
  settle();
  ASSERT_TRUE(out) << "no answer at the timeout";
  // Two layers: the outer optional says that the call finished, the inner expected that it
  // finished with an error.
  ASSERT_FALSE(*out);
  EXPECT_EQ(out->error().code, kInvalidParams);
  EXPECT_EQ(out->error().message, "plugin did not respond within 10s; outcome unknown, query state before retrying");
}

TEST_F(CommandTools, OldStyleListingsGivePluginCallNoOutputSchema) {
  auto lists = prepare_lists(build_tool_router(), PromptRouter{});
  auto tool = [&](bool new_style, std::string_view name) {
    // The bool is the index: 0 holds the old-style listing, 1 the new-style one, each as JSON
    // text.
    const json listing = json::parse(*lists.tools[new_style]);
    for (const auto& t : listing["tools"]) {
      if (t["name"] == name) return t;
    }
    // A tool that is not listed gives null, for which contains() is false. The reads of
    // inputSchema below are what show that plugin_call is in the old listing.
    return json();
  };
  EXPECT_FALSE(tool(false, "plugin_call").contains("outputSchema"));
  // The schema names no type, in line with plugin_call returning any JSON value.
  EXPECT_EQ(tool(true, "plugin_call")["outputSchema"], json::parse(R"({"$schema":"https://json-schema.org/draft/2020-12/schema"})"));
  EXPECT_TRUE(tool(false, "plugin_commands").contains("outputSchema"));
  const json input = tool(false, "plugin_call")["inputSchema"];
  EXPECT_EQ(input["required"], json::parse(R"(["id","command","arguments"])"));
  EXPECT_EQ(input["properties"]["arguments"]["type"], "object");
  // In JSON Schema an empty schema accepts every value, so the arguments may hold any properties.
  EXPECT_EQ(input["properties"]["arguments"]["additionalProperties"], json::object());
}

}  // namespace
}  // namespace plivor::mcp
