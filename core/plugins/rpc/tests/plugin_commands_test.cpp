// The command call between the host's client and a plugin's answers: the request it writes, how
// each answer maps to a result or a text, the argument bound, the in-flight limit and the
// 10-second wait on a manual clock. The plugin's side is the stdin queue read by the test and
// answer lines fed through the stdout classifier, as the transport does.
#include "core/plugins/rpc/plugin_commands.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/plugins/rpc/transport.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace std::string_literals;
using nlohmann::json;
using Outcome = std::expected<json, std::string>;

// The plugin's side of a connection without a process: requests land in the queue, and answers
// complete entries in the table. Members are initialised in the order they are declared, so guard
// comes last, after the queue, table and registry its registration uses, and is destroyed first.
struct Plugin {
  explicit Plugin(asio::io_context& ctx, runtime::Clock& clock = runtime::system_clock())
      : queue(StdinQueue::make(ctx.get_executor(), stdin_queue_capacity)),
        pending(std::make_shared<PendingTable>(clock)),
        guard(register_live_plugin(registry, "demo", RpcClient(queue.senders[0], pending), declared())) {}

  static std::vector<PluginCommandInfo> declared() {
    return {PluginCommandInfo{"go", "d", json::object(), json::object()},
            PluginCommandInfo{"Go.2", "d", json::object(), json::object()}};
  }
  // Dereferences the lookup unchecked, so call it only while guard still holds the registration.
  LivePlugin live() const { return *registry->lookup("demo"); }

  // The next line the host wrote, if any.
  std::optional<std::string> written() {
    // An empty queue leaves this unset, which is how the tests show that a refused call wrote
    // nothing.
    std::optional<std::string> line;
    queue.receiver.try_receive(line);
    return line;
  }
  // Answers the request `line` with `answer`, an envelope without its id.
  void answer(const std::string& line, json answer) {
    // The id is copied from the written request, so the answer meets the table entry that request
    // opened.
    answer["id"] = json::parse(line)["id"];
    answer["jsonrpc"] = "2.0";
    auto m = classify_line(answer.dump());
    auto* response = std::get_if<message::Response>(&m);
    ASSERT_NE(response, nullptr) << answer.dump();
    // True means an entry was still waiting; a request that has already ended must not be answered
    // through this helper.
    EXPECT_TRUE(pending->complete(response->id, std::move(response->result)));
  }

  StdinQueue::Ends queue;
  std::shared_ptr<PendingTable> pending;
  std::shared_ptr<LivePluginRegistry> registry = std::make_shared<LivePluginRegistry>();
  LivePluginGuard guard;
};

// Each post goes behind the handlers already queued, so eight rounds let a chain of short
// resumptions finish without waiting on a timer.
asio::awaitable<void> settle(asio::io_context& ctx) {
  for (int i = 0; i < 8; ++i) co_await asio::post(ctx, asio::use_awaitable);
}

// The body stays alive as a parameter until ctx.run returns, so the coroutine can use its captures
// throughout. Nothing stops the context early: run returns when no work is left, so a test has to
// end the calls it left waiting.
void run(std::function<asio::awaitable<void>(asio::io_context&)> body) {
  asio::io_context ctx;
  bool finished = false;
  std::exception_ptr failure;
  asio::co_spawn(ctx, body(ctx), [&](std::exception_ptr e) {
    failure = e;
    finished = true;
  });
  ctx.run();
  ASSERT_TRUE(finished);
  if (failure) std::rethrow_exception(failure);
}

// Starts a call and lets it reach its wait.
asio::awaitable<std::shared_ptr<std::optional<Outcome>>> start(asio::io_context& ctx, const LivePlugin& live,
                                                               std::string name, json arguments) {
  // Shared by the completion handler and the test; an empty optional means the call is still
  // waiting.
  auto out = std::make_shared<std::optional<Outcome>>();
  asio::co_spawn(ctx, call_plugin_command(live, std::move(name), std::move(arguments)),
                 [out](std::exception_ptr, Outcome r) { *out = std::move(r); });
  co_await settle(ctx);
  co_return out;
}

TEST(CommandCall, WritesOneSortedRequestAndMapsEveryAnswer) {
  struct Case {
    json answer;  // the envelope without id and jsonrpc
    Outcome outcome;
  };
  // An integer code is appended to the message; 1.5 is not an integer and is left out. An error
  // without a message, such as "oops" or {"code":4}, is shown as its compact JSON. A null result
  // is still a success.
  const std::vector<Case> cases = {
      {{{"result", {{"ok", true}}}}, json{{"ok", true}}},
      {{{"result", nullptr}}, json(nullptr)},
      {{{"result", 3}}, json(3)},
      {{{"result", json::array({1, "a"})}}, json::array({1, "a"})},
      {{{"error", {{"message", "M"}, {"code", -32000}}}}, std::unexpected("plugin answered with an error: M (code -32000)"s)},
      {{{"error", {{"message", "M"}, {"code", 1.5}}}}, std::unexpected("plugin answered with an error: M"s)},
      {{{"error", {{"message", "M"}}}}, std::unexpected("plugin answered with an error: M"s)},
      {{{"error", "oops"}}, std::unexpected("plugin answered with an error: \"oops\""s)},
      {{{"error", {{"code", 4}}}}, std::unexpected("plugin answered with an error: {\"code\":4}"s)},
  };
  // Here z stands before a and y before b, while the expected line has both levels sorted and é as
  // raw UTF-8.
  const json arguments = {{"z", 1}, {"a", {{"y", "\xc3\xa9"}, {"b", nullptr}}}};
  run([&](asio::io_context& ctx) -> asio::awaitable<void> {
    Plugin plugin(ctx);
    const LivePlugin live = plugin.live();
    for (const auto& c : cases) {
      auto out = co_await start(ctx, live, "go"s, arguments);
      auto line = plugin.written();
      EXPECT_TRUE(line);
      // gtest's ASSERT macros use a plain return, which a coroutine cannot contain, hence EXPECT
      // and co_return.
      if (!line) co_return;
      // Sorted keys put id first; cutting from jsonrpc on leaves it out, since it changes from
      // case to case.
      EXPECT_EQ(line->substr(line->find(",\"jsonrpc\"")),
                ",\"jsonrpc\":\"2.0\",\"method\":\"command.call\",\"params\":{\"arguments\":{\"a\":{\"b\":null,\"y\":\"\xc3\xa9\"},"
                "\"z\":1},\"command\":\"go\"}}"s);
      plugin.answer(*line, c.answer);
      co_await settle(ctx);
      EXPECT_TRUE(*out) << c.answer.dump();
      if (*out) {
        EXPECT_EQ(**out, c.outcome) << c.answer.dump();
      }
    }
    // Names match byte for byte: case and white space differ, and nothing is written.
    const std::vector<std::string> names = {"Go", "go ", "go.2", ""};
    for (const auto& name : names) {
      auto refused = co_await call_plugin_command(live, name, json::object());
      EXPECT_EQ(refused, std::unexpected("unknown command; use plugin_commands to discover supported commands"s)) << name;
    }
    EXPECT_FALSE(plugin.written());
  });
}

TEST(CommandCall, ArgumentsAreAnObjectOfAtMost512KiBCompact) {
  run([](asio::io_context& ctx) -> asio::awaitable<void> {
    Plugin plugin(ctx);
    const LivePlugin live = plugin.live();
    const std::string refused = "command arguments must be an object of at most 512 KiB";
    // {"a":"<text>","k":[1,2]}: 18 bytes around the text; "é" counts its two UTF-8 bytes and
    // the key order and spacing of the caller's text do not count.
    auto exactly = [](std::size_t extra) {
      // With extra 0 the text is max - 20 x's plus two bytes for é, so the compact form is max -
      // 18 + 18 = max bytes and passes; extra 1 is one byte over.
      std::string text = "\xc3\xa9" + std::string(max_command_argument_bytes - 18 - 2 + extra, 'x');
      return json::parse("{ \"k\" : [1, 2],\n  \"a\" : \"" + text + "\" }");
    };
    auto sent = co_await start(ctx, live, "go"s, exactly(0));
    auto line = plugin.written();
    EXPECT_TRUE(line);
    EXPECT_FALSE(*sent);  // waiting for the answer
    auto over = co_await call_plugin_command(live, "go"s, exactly(1));
    EXPECT_EQ(over, std::unexpected(refused));
    // json("{}") is a string that holds braces, not an object, so it is refused like the array,
    // null and number.
    const std::vector<json> not_objects = {json::array(), json(nullptr), json("{}"), json(1)};
    for (const auto& value : not_objects) {
      auto r = co_await call_plugin_command(live, "go"s, value);
      EXPECT_EQ(r, std::unexpected(refused)) << value.dump();
    }
    EXPECT_FALSE(plugin.written());
    auto empty = co_await start(ctx, live, "Go.2"s, json::object());
    auto empty_line = plugin.written();
    EXPECT_TRUE(empty_line && empty_line->ends_with(R"("params":{"arguments":{},"command":"Go.2"}})"s)) << *empty_line;
    // Ends both waiting calls, the one at the size limit and the one with empty arguments, with
    // the closed text rather than a timeout.
    plugin.pending->close_all();
    co_await settle(ctx);
    EXPECT_EQ(*sent, std::unexpected("plugin connection closed before it responded"s));
    EXPECT_EQ(*empty, std::unexpected("plugin connection closed before it responded"s));
  });
}

TEST(CommandCall, ThirtyTwoWaitingRefuseTheNextWithoutAWrite) {
  run([](asio::io_context& ctx) -> asio::awaitable<void> {
    Plugin plugin(ctx);
    const LivePlugin live = plugin.live();
    std::vector<std::shared_ptr<std::optional<Outcome>>> waiting;
    for (int i = 0; i < 32; ++i) waiting.push_back(co_await start(ctx, live, "go"s, json::object()));
    std::size_t lines = 0;
    while (plugin.written()) ++lines;
    EXPECT_EQ(lines, 32u);
    auto refused = co_await call_plugin_command(live, "go"s, json::object());
    EXPECT_EQ(refused,
              std::unexpected("plugin already has 32 requests in flight; wait for a response before sending more"s));
    EXPECT_FALSE(plugin.written());
    // Without this the 32 calls would keep the context running until their 10-second wait ran out
    // on the system clock.
    plugin.pending->close_all();
    co_await settle(ctx);
  });
}

TEST(CommandCall, AHangIsAnsweredAtTenSecondsAndTheLateAnswerIsDropped) {
  run([](asio::io_context& ctx) -> asio::awaitable<void> {
    // The clock outlives the table, whose sweeper sleeps on it until the table ends.
    runtime::ManualClock clock;
    auto body = [&]() -> asio::awaitable<void> {
      Plugin plugin(ctx, clock);
      const LivePlugin live = plugin.live();
      auto out = co_await start(ctx, live, "go"s, json::object());
      auto line = plugin.written();
      // 9,999 ms leaves the call waiting; the next 1 ms reaches 10,000 ms and ends it.
      clock.advance(9999ms);
      co_await settle(ctx);
      EXPECT_FALSE(*out);
      clock.advance(1ms);
      co_await settle(ctx);
      EXPECT_EQ(*out, std::unexpected("plugin did not respond within 10s; outcome unknown, query state before retrying"s));
      EXPECT_EQ(plugin.pending->size(), 0u);
      EXPECT_TRUE(line);
      if (line) {
        // The timeout removed the entry, so an answer with the same id now finds nothing and
        // complete returns false.
        auto m = classify_line(R"({"jsonrpc":"2.0","result":1,"id":)"s + json::parse(*line)["id"s].dump() + "}"s);
        EXPECT_FALSE(plugin.pending->complete(std::get<message::Response>(m).id, json(1)));
      }
    };
    // Plugin is destroyed when body returns; the turns after it let the sweeper finish while clock
    // still exists.
    co_await body();
    co_await settle(ctx);
  });
}

TEST(CommandCall, AStopDuringTheWaitEndsIt) {
  run([](asio::io_context& ctx) -> asio::awaitable<void> {
    Plugin plugin(ctx);
    const LivePlugin live = plugin.live();
    auto out = co_await start(ctx, live, "go"s, json::object());
    { LivePluginGuard ended = std::move(plugin.guard); }
    co_await settle(ctx);
    // The guard's end, not an answer or a closed table, wakes the call, so the text differs from
    // the one close_all gives.
    EXPECT_EQ(*out, std::unexpected("plugin stopped during command; outcome unknown, query state before retrying"s));
    EXPECT_FALSE(plugin.registry->lookup("demo"));
    plugin.pending->close_all();
  });
}

}  // namespace
}  // namespace plivor::plugins
