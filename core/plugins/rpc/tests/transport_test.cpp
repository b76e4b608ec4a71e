/*
 * Drives the plugin transport against a live Python child, with some tests that use the
 * classifier, a bare queue or a plain pipe alone. In a PluginRun, requests go from the client
 * through the stdin queue and its writer to the peer; the reader turns stdout into responses that
 * complete entries in the shared pending table, and into output items for the test. Coroutines
 * share one thread, so a test must yield before it can see what another one did. Time is real
 * unless a test passes a ManualClock, which has to outlive the run.
 */
#include "core/plugins/rpc/transport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <openssl/evp.h>

#include "core/plugins/rpc/events.hpp"
#include "core/plugins/manifest/icon.hpp"
#include "core/plugins/rpc/output_backlog.hpp"
#include "core/plugins/rpc/rpc_client.hpp"
#include "core/plugins/rpc/tests/peer_process.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;
using namespace std::string_literals;

// Runs one coroutine test body to its end on a single-threaded context.
void run_test(std::function<asio::awaitable<void>(asio::io_context&)> body) {
  asio::io_context ctx;
  std::exception_ptr failure;
  // Stays false if the context runs out of work while the body still waits, which turns a lost
  // wake-up into a failure instead of a silent pass.
  bool finished = false;
  asio::co_spawn(ctx, body(ctx), [&](std::exception_ptr e) {
    failure = e;
    finished = true;
    ctx.stop();  // leftover tasks of the run die with the context
  });
  ctx.run();
  ASSERT_TRUE(finished);
  if (failure) std::rethrow_exception(failure);
}

// One run's wiring: the peer, its stdin writer and stdout reader, the client and the output.
struct PluginRun {
  // The peer is started first because the body moves its stdin and stdout pipes into the writer
  // and reader. Both tasks make progress once the context runs, and the writer's handler keeps the
  // this pointer, so a PluginRun must stay where it was built.
  explicit PluginRun(asio::io_context& ctx, runtime::Clock& clock = runtime::system_clock())
      : peer(testing::start_peer(ctx.get_executor())) {
    auto stdin_ends = StdinQueue::make(ctx.get_executor(), stdin_queue_capacity);
    auto out_ends = OutputChannel::make(ctx.get_executor(), output_channel_capacity);
    // The receiver is kept and out_ends dies with the constructor, so the reader holds the last
    // sender; when it ends, receive gives an empty optional.
    output = std::move(out_ends.receiver);
    pending = std::make_shared<PendingTable>(clock);
    client.emplace(stdin_ends.senders[0], pending);
    asio::co_spawn(ctx, write_plugin_stdin(std::move(peer.stdin_pipe), std::move(stdin_ends.receiver)),
                   [this](std::exception_ptr) { writer_done = true; });
    asio::co_spawn(ctx, read_plugin_stdout(std::move(peer.stdout_pipe), pending, out_ends.senders[0]), asio::detached);
  }
  // After construction this still owns the child's pid and the stderr pipe, which no test here
  // reads; the child is killed when the run is destroyed.
  testing::PeerProcess peer;
  std::shared_ptr<PendingTable> pending;
  std::optional<RpcClient> client;
  OutputChannel::Receiver output;
  bool writer_done = false;
};

// Lets a test put arbitrary bytes, such as an invalid 0xFF, into a JSON string for the peer's
// emit.
std::string b64(std::string_view bytes) { return base64_encode(bytes); }

// Gives other ready coroutines n turns. It does not wait for the peer, so a test that depends on
// the child loops on a condition with n = 1.
asio::awaitable<void> yield_a_few(asio::io_context& ctx, int n = 8) {
  for (int i = 0; i < n; ++i) co_await asio::post(ctx, asio::use_awaitable);
}

// Installs a shared sink, so two of these must not be alive together. Tests declare it before
// run_test, which keeps the sink's target alive until the run and its context are gone.
struct CapturedEvents {
  CapturedEvents() {
    set_event_sink([this](EventLevel, std::string_view, std::string_view message, const json& fields) {
      std::lock_guard lock(mutex);
      events.push_back({std::string(message), fields});
    });
  }
  // Unhooks the sink before the vector and mutex it writes to are destroyed.
  ~CapturedEvents() { set_event_sink(nullptr); }
  std::size_t count(std::string_view message) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](auto& e) { return e.first == message; }));
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
};

TEST(ClassifyLine, Envelopes) {
  struct Case {
    std::string line;
    std::string kind;  // request, notification, ok, error, none
    json value;        // params / id / result, or the error text
  };
  // A method that is a string makes a request, or a notification when id is null; method 5 is
  // ignored and the line counts as a response. Missing params become {}, while an explicit null
  // stays null. error wins over result. The code 9223372036854775808 is 2^63, one past the signed
  // 64-bit maximum, so it is left out of the text, as the string "5" is.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","method":"m","id":null})", "notification", json::object()},
      {R"({"jsonrpc":"2.0","method":"m","params":null})", "notification", nullptr},
      {R"({"jsonrpc":"2.0","method":"m","id":"x"})", "request", "x"},
      {R"({"jsonrpc":"2.0","id":3,"result":null})", "ok", nullptr},
      {R"({"jsonrpc":"2.0","id":3,"error":null})", "error", "plugin answered with an error: null"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1},"result":1})", "error", "plugin answered with an error: {\"code\":1}"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"M"}})", "error",
       "plugin answered with an error: M (code -32601)"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":"5","message":"M","data":1}})", "error", "plugin answered with an error: M"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":9223372036854775808,"message":"M"}})", "error",
       "plugin answered with an error: M"},
      {R"({"jsonrpc":"2.0","id":3,"error":7})", "error", "plugin answered with an error: 7"},
      {R"({"jsonrpc":"2.0","id":3})", "none", nullptr},
      {R"({"jsonrpc":"2.0","id":-1,"result":1})", "none", nullptr},
      {R"({"jsonrpc":"2.0","id":3.5,"result":1})", "none", nullptr},
      {R"({"jsonrpc":"2.0","id":"3","result":1})", "none", nullptr},
      {R"({"jsonrpc":"2.0","method":5,"id":3,"result":1})", "ok", 1},
      {R"({"method":"m"})", "none", nullptr},
      {R"({"jsonrpc":2,"method":"m"})", "none", nullptr},
      {R"({"jsonrpc":"2.0","method":"m"} {})", "none", nullptr},
      {R"([1])", "none", nullptr},
  };
  for (const auto& c : cases) {
    auto m = classify_line(c.line);
    // Stays "none" when no branch below matches, as for ids -1, 3.5 and "3", a missing or
    // non-string jsonrpc, trailing text or an array.
    std::string kind = "none";
    json value = nullptr;
    if (auto* r = std::get_if<output::Request>(&m)) kind = "request", value = r->id;
    if (auto* n = std::get_if<output::Notification>(&m)) kind = "notification", value = n->params;
    if (auto* r = std::get_if<message::Response>(&m)) {
      EXPECT_EQ(r->id, 3u);
      kind = r->result ? "ok" : "error";
      value = r->result ? *r->result : json(r->result.error().text());
    }
    EXPECT_EQ(kind, c.kind) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST(RpcErrorText, Durations) {
  RpcError e(RpcError::Kind::timeout);
  // The largest unit that gives at least 1 is used, up to seconds: 1500ms is 1.5s, 250ms stays in
  // ms and 60s does not become minutes. The micro sign is two UTF-8 bytes.
  for (auto [d, text] : std::vector<std::pair<std::chrono::nanoseconds, std::string>>{
           {10s, "10s"}, {1500ms, "1.5s"}, {60s, "60s"}, {250ms, "250ms"}, {1500us, "1.5ms"}, {3us, "3\xC2\xB5s"}, {7ns, "7ns"}}) {
    e.timeout = d;
    EXPECT_EQ(e.text(), "plugin did not respond within " + text + "; outcome unknown, query state before retrying");
  }
  EXPECT_EQ(RpcError(RpcError::Kind::too_many_in_flight).text(),
            "plugin already has 32 requests in flight; wait for a response before sending more");
}

TEST(Transport, HostWritesSortedCompactLinesAndEchoesIds) {
  run_test([](asio::io_context& ctx) -> asio::awaitable<void> {
    PluginRun run(ctx);
    const json params_1 = json{{"b"s, 1}, {"a"s, json::array({"\xC3\xA9"s})}};
    auto r = co_await run.client->request("echo"s, params_1, 30s);
    EXPECT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["line"s], "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"echo\",\"params\":{\"a\":[\"\xC3\xA9\"],\"b\":1}}"s);
    EXPECT_TRUE((*r)["canonical"s].get<bool>());

    // The peer asks twice; answers echo each id with its JSON type.
    auto awaited_1 = co_await run.client->notify("ask"s, json::object());
    EXPECT_TRUE(awaited_1);
    std::vector<json> ids;
    // Loops until both asks have come; the first has the string id "abc", the second the number 7
    // and params that arrive as null.
    while (ids.size() < 2) {
      auto item = co_await run.output.receive();
      auto* req = std::get_if<output::Request>(&*item);
      EXPECT_TRUE(req);
      EXPECT_EQ(req->method, "settings.get"s);
      ids.push_back(req->id);
      if (ids.size() == 2) {
        EXPECT_EQ(req->params, nullptr);
      }
    }
    const json params_2 = json{{"settings"s, json::object()}};
    co_await run.client->respond(ids[0], params_2);
    co_await run.client->respond_error(ids[1], -32601, "unknown method \"x\""s);
    // Its id is 2 although a notification and two answers went out since request 1: those use no
    // id. The seen field lets the test read back both answers as the peer got them.
    r = co_await run.client->request("echo"s, json::object(), 30s);
    EXPECT_EQ((*r)["line"s], R"({"id":2,"jsonrpc":"2.0","method":"echo","params":{}})"s);
    EXPECT_EQ((*r)["seen"s][0]["line"s], R"({"id":"abc","jsonrpc":"2.0","result":{"settings":{}}})"s);
    EXPECT_EQ((*r)["seen"s][1]["line"s],
              R"({"error":{"code":-32601,"message":"unknown method \"x\""},"id":7,"jsonrpc":"2.0"})"s);
    const json params_3 = json{{"message"s, "M"s}, {"code"s, 5}};
    auto err = co_await run.client->request("error"s, params_3, 30s);
    EXPECT_EQ(err.error().text(), "plugin answered with an error: M (code 5)"s);
  });
}

TEST(Transport, LineFraming) {
  run_test([](asio::io_context& ctx) -> asio::awaitable<void> {
    PluginRun run(ctx);
    std::string exact(max_line_bytes, 'x');
    // Eight lines, seven items: the blank one before the bad UTF-8 yields nothing. The line of
    // max_line_bytes + 1 is reported as oversized, and reading goes on with the next line. The z
    // line is max_line_bytes - 1 plus a carriage return, exactly the limit, and so passes.
    std::string bytes = exact + "\n"s + std::string(max_line_bytes + 1, 'y') + "\n"s +
                        "{\"jsonrpc\":\"2.0\",\"method\":\"crlf\"}\r\n"s + "{\"method\":\"nojsonrpc\"}\r\n"s +
                        " \t \n"s + "bad \xff utf8\n"s + std::string(max_line_bytes - 1, 'z') + "\r\n"s +
                        "  spaced  \n"s;
    const json params_4 = json{{"b64"s, b64(bytes)}};
    auto awaited_2 = co_await run.client->notify("emit"s, params_4);
    EXPECT_TRUE(awaited_2);
    std::vector<PluginOutput> items;
    while (items.size() < 7) {
      auto item = co_await run.output.receive();
      items.push_back(std::move(*item));
    }
    EXPECT_EQ(std::get<output::StdoutLine>(items[0]).line, exact);
    EXPECT_EQ(std::get<output::Oversized>(items[1]).stream, "stdout"s);
    EXPECT_EQ(std::get<output::Notification>(items[2]).method, "crlf"s);
    EXPECT_EQ(std::get<output::StdoutLine>(items[3]).line, "{\"method\":\"nojsonrpc\"}"s);
    EXPECT_EQ(std::get<output::StdoutLine>(items[4]).line, "bad \xEF\xBF\xBD utf8"s);
    EXPECT_EQ(std::get<output::StdoutLine>(items[5]).line.size(), max_line_bytes - 1);  // CR counts, then goes
    EXPECT_EQ(std::get<output::StdoutLine>(items[6]).line, "  spaced  "s);

    // A last line without a line feed is delivered, then the end.
    const json params_5 = json{{"b64"s, b64("tail"s)}};
    // "tail" has no line feed, so it is not a finished line until the peer's exit closes stdout;
    // it must come out before StdoutClosed.
    auto awaited_3 = co_await run.client->notify("emit"s, params_5);
    EXPECT_TRUE(awaited_3);
    auto awaited_4 = co_await run.client->notify("exit"s, json::object());
    EXPECT_TRUE(awaited_4);
    auto awaited_5 = co_await run.output.receive();
    EXPECT_EQ(std::get<output::StdoutLine>(*awaited_5).line, "tail"s);
    auto awaited_6 = co_await run.output.receive();
    EXPECT_TRUE(std::holds_alternative<output::StdoutClosed>(*awaited_6));
    auto awaited_7 = co_await run.output.receive();
    EXPECT_FALSE(awaited_7);  // the reader was the only sender
  });
}

// Lines queued while the writer was away go out together; a pipe that takes only part of them
// still gets every byte, in order, and each line is counted once it is written whole.
TEST(Transport, QueuedLinesReachAFullPipeWholeAndInOrder) {
  run_test([](asio::io_context& ctx) -> asio::awaitable<void> {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    auto ends = StdinQueue::make(ctx.get_executor(), stdin_queue_capacity);
    std::string expected;
    for (int i = 0; i < 40; ++i) {
      std::string line = std::to_string(i) + ":" + std::string(static_cast<std::size_t>(97 * i % 1900), 'a' + i % 26);
      expected += line + "\n";
      EXPECT_TRUE(ends.senders[0].try_send(std::move(line)));
    }
    auto progress = std::make_shared<StdinProgress>();
    bool done = false;
    asio::co_spawn(ctx,
                   write_plugin_stdin(asio::posix::stream_descriptor(ctx, fds[1]), std::move(ends.receiver), progress),
                   [&](std::exception_ptr) { done = true; });
    ends.senders.clear();  // the writer ends once the queue is drained
    asio::posix::stream_descriptor in(ctx, fds[0]);
    std::string got;
    char chunk[1000];
    for (;;) {
      auto [ec, n] = co_await in.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      // End of file arrives as an error code here rather than an exception; it comes when the
      // writer ends and drops its end of the pipe.
      if (ec) break;
      got.append(chunk, n);
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    // End of file can be read before the writer's completion handler has run, so give it a few
    // turns.
    co_await yield_a_few(ctx);
    EXPECT_TRUE(done);
    EXPECT_EQ(progress->lines_written.load(), 40u);
  });
}

// A line offered to a queue with room is taken whole; a full or closed queue leaves it with the
// caller, and the queue keeps exactly what it had.
TEST(RpcClient, OfferedLinesAreTakenOnlyWhenThereIsRoom) {
  asio::io_context ctx;
  auto ends = StdinQueue::make(ctx.get_executor(), 2);
  RpcClient client(ends.senders[0], std::make_shared<PendingTable>());
  const std::string long_line = R"({"jsonrpc":"2.0","method":"provider.data","params":{"data":{"usedBytes":750}}})";
  struct Offer {
    std::string line;
    bool taken;
  };
  const std::vector<Offer> offers = {{long_line, true}, {"second", true}, {"third", false}};
  for (const auto& offer : offers) {
    std::string line = offer.line;
    EXPECT_EQ(client.offer_line(line), offer.taken) << offer.line;
    EXPECT_EQ(line.empty(), offer.taken) << offer.line;  // moved from only when taken
  }
  std::optional<std::string> got;
  ASSERT_TRUE(ends.receiver.try_receive(got));
  EXPECT_EQ(*got, long_line);
  ASSERT_TRUE(ends.receiver.try_receive(got));
  EXPECT_EQ(*got, "second");
  EXPECT_FALSE(ends.receiver.try_receive(got));

  ends.receiver.close();
  std::string late = "late";
  EXPECT_FALSE(client.offer_line(late));
  EXPECT_EQ(late, "late");
  // After release the client refuses a line just as it does for a closed queue, and the caller
  // keeps the text.
  client.release();
  EXPECT_FALSE(client.offer_line(late));
  EXPECT_EQ(late, "late");
}

TEST(RpcClient, InFlightLimitAndLateAnswers) {
  CapturedEvents events;
  run_test([&](asio::io_context& ctx) -> asio::awaitable<void> {
    PluginRun run(ctx);
    int held_done = 0;
    // These take ids 1 to 32 and fill the limit; the peer does not answer hold until it gets
    // release.
    for (int i = 0; i < 32; ++i)
      asio::co_spawn(ctx, run.client->request("hold"s, json::object(), 60s), [&](std::exception_ptr, RpcResult r) {
        EXPECT_TRUE(r);
        ++held_done;
      });
    co_await yield_a_few(ctx);
    EXPECT_EQ(run.pending->size(), 32u);
    auto refused = co_await run.client->request("echo"s, json::object(), 60s);
    EXPECT_EQ(refused.error().kind, RpcError::Kind::too_many_in_flight);
    auto awaited_8 = co_await run.client->request("ping"s, json::object(), 60s);
    EXPECT_TRUE(awaited_8);  // exempt
    auto awaited_9 = co_await run.client->notify("release"s, json::object());
    EXPECT_TRUE(awaited_9);
    while (held_done < 32) co_await yield_a_few(ctx, 1);
    auto next = co_await run.client->request("echo"s, json::object(), 60s);
    // Id 35 follows from the count: 1 to 32 were held, the refused echo used 33 and ping 34. A
    // refusal therefore uses up an id.
    EXPECT_EQ((*next)["line"s], R"({"id":35,"jsonrpc":"2.0","method":"echo","params":{}})"s);

    // A request that times out leaves no entry; its late answer is dropped with a debug event.
    auto late = co_await run.client->request("hold"s, json::object(), 50ms);
    EXPECT_EQ(late.error().text(), "plugin did not respond within 50ms; outcome unknown, query state before retrying"s);
    EXPECT_EQ(run.pending->size(), 0u);
    auto awaited_10 = co_await run.client->notify("release"s, json::object());
    EXPECT_TRUE(awaited_10);
    // A round trip after release: answers share one pipe, so when echo's comes the late one has
    // been read and the event count is settled.
    auto awaited_11 = co_await run.client->request("echo"s, json::object(), 60s);
    EXPECT_TRUE(awaited_11);
    EXPECT_EQ(events.count("plugin answered an unknown request id"s), 1u);
  });
}

// Deadlines live in the pending table and follow its clock: one sweeper, woken earlier for an
// earlier deadline, fails each request when its own time is up.
TEST(RpcClient, TimeoutsFollowTheTablesClock) {
  CapturedEvents events;
  run_test([&](asio::io_context& ctx) -> asio::awaitable<void> {
    // Declared before run so that it is destroyed after the table that sleeps on it.
    runtime::ManualClock clock;
    PluginRun run(ctx, clock);
    std::optional<RpcResult> long_wait, short_wait;
    asio::co_spawn(ctx, run.client->request("hold"s, json::object(), 60s), [&](std::exception_ptr, RpcResult r) { long_wait = std::move(r); });
    while (clock.sleepers() == 0) co_await yield_a_few(ctx, 1);
    // The sweeper already sleeps toward 60 s; this shorter deadline has to wake it, or the request
    // would end 50 s late.
    asio::co_spawn(ctx, run.client->request("hold"s, json::object(), 10s), [&](std::exception_ptr, RpcResult r) { short_wait = std::move(r); });
    while (run.pending->size() < 2) co_await yield_a_few(ctx, 1);
    // The sweeper must be asleep on the 10 s deadline before the clock moves, so it gets turns
    // first.
    co_await yield_a_few(ctx);
    clock.advance(9999ms);
    co_await yield_a_few(ctx);
    EXPECT_FALSE(short_wait);
    clock.advance(1ms);
    while (!short_wait) co_await yield_a_few(ctx, 1);
    EXPECT_EQ(short_wait->error().text(), "plugin did not respond within 10s; outcome unknown, query state before retrying"s);
    EXPECT_FALSE(long_wait);
    EXPECT_EQ(run.pending->size(), 1u);
    // 10 s have passed, so 50 s more reach the 60 s deadline exactly.
    clock.advance(50s);
    while (!long_wait) co_await yield_a_few(ctx, 1);
    EXPECT_EQ(long_wait->error().timeout, 60s);
    EXPECT_EQ(run.pending->size(), 0u);
    // Both late answers find no entry and are dropped.
    auto released = co_await run.client->notify("release"s, json::object());
    EXPECT_TRUE(released);
    auto after = co_await run.client->request("echo"s, json::object(), 60s);
    EXPECT_TRUE(after);
    EXPECT_EQ(events.count("plugin answered an unknown request id"s), 2u);
  });
}

TEST(RpcClient, AbandonedRequestsGiveTheirPlaceBack) {
  run_test([](asio::io_context& ctx) -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    PluginRun run(ctx);
    int abandoned = 0;
    // As many as the limit allows: if the abandoned entries stayed, the echo below would be
    // refused.
    for (int i = 0; i < 32; ++i) {
      auto caller = [&]() -> asio::awaitable<void> {
        asio::steady_timer stop_waiting(ctx, 1ms);
        // The hold goes unanswered, so the timer wins with index 1, and || cancels the request;
        // the cancelled request has to take its entry out of the table.
        auto r = co_await (run.client->request("hold"s, json::object(), 60s) || stop_waiting.async_wait(asio::use_awaitable));
        EXPECT_EQ(r.index(), 1u);
        ++abandoned;
      };
      asio::co_spawn(ctx, caller(), asio::detached);
    }
    while (abandoned < 32) co_await yield_a_few(ctx, 1);
    EXPECT_EQ(run.pending->size(), 0u);
    auto r = co_await run.client->request("echo"s, json::object(), 60s);
    EXPECT_TRUE(r);
  });
}

TEST(RpcClient, PeerExitFailsPendingAndStopsTheWriter) {
  CapturedEvents events;
  run_test([&](asio::io_context& ctx) -> asio::awaitable<void> {
    PluginRun run(ctx);
    std::vector<RpcResult> results;
    for (int i = 0; i < 3; ++i)
      asio::co_spawn(ctx, run.client->request("hold"s, json::object(), 3600s),
                     [&](std::exception_ptr, RpcResult r) { results.push_back(std::move(r)); });
    co_await yield_a_few(ctx);
    auto awaited_12 = co_await run.client->notify("exit"s, json::object());
    EXPECT_TRUE(awaited_12);
    // Every pending request fails before the session sees the end of stdout.
    auto item = co_await run.output.receive();
    EXPECT_TRUE(std::holds_alternative<output::StdoutClosed>(*item));
    co_await yield_a_few(ctx);  // the failed requests resume on this thread
    EXPECT_EQ(results.size(), 3u);
    for (auto& r : results) EXPECT_EQ(r.error().text(), "plugin connection closed before it responded"s);

    // The next write hits the closed pipe; from then on nothing is queued.
    while (!run.writer_done) {
      // A write after the peer's exit fails with an error instead of a signal, as start_peer
      // ignores SIGPIPE; that ends the writer and then the loop.
      co_await run.client->notify("after-exit"s, json::object());
      co_await yield_a_few(ctx, 1);
    }
    auto awaited_13 = co_await run.client->notify("late"s, json::object());
    EXPECT_FALSE(awaited_13);
    EXPECT_EQ(events.count("notification dropped; plugin connection closed"s), 1u);
    EXPECT_EQ(events.count("plugin stdin write failed; stopping writer"s), 1u);
    auto r = co_await run.client->request("echo"s, json::object(), 3600s);
    EXPECT_EQ(r.error().kind, RpcError::Kind::closed);
  });
}

TEST(RpcClient, ChattyPeerStillAnswersWhileOutputIsDrainedWithinTheBound) {
  run_test([](asio::io_context& ctx) -> asio::awaitable<void> {
    PluginRun run(ctx);
    OutputBacklog kept;
    // Far more output than the 64-item channel and the 1,024-item backlog hold arrives before
    // the answer: the answer still comes, the first 1,024 items are kept in order and the rest
    // (log notifications and plain lines) are dropped, except what is still in the channel.
    const json params_6 = json{{"count"s, 3000}};
    // Takes items out of run.output into kept while it waits. With no one draining, the full
    // channel would hold up the reader, and the answer behind the 3,000 items would not be
    // reached.
    auto r = co_await request_draining_output(*run.client, run.output, kept, "flood"s, params_6, 3600s);
    EXPECT_TRUE(r);
    EXPECT_EQ((*r)["flooded"s], 3000);
    EXPECT_EQ(kept.size(), backlog_max_items);
    const std::size_t dropped = kept.take_dropped();
    std::size_t rest = 0;
    std::optional<PluginOutput> item;
    while (run.output.try_receive(item)) ++rest;
    // Each item is accounted for once: with 64 left in the channel, for example, 3000 - 1024 - 64
    // = 1912 were dropped.
    EXPECT_EQ(backlog_max_items + dropped + rest, 3000u);
    EXPECT_GT(dropped, 0u);
    for (std::size_t i = 0; i < backlog_max_items; ++i) {
      PluginOutput next = kept.pop_front();
      // The peer alternates: odd numbers are log notifications carrying n, even ones plain lines.
      // Matching i to the number shows that the earliest items were kept and none skipped.
      if (i % 2) {
        EXPECT_EQ(std::get<output::Notification>(next).params["n"s], i);
      } else {
        EXPECT_EQ(std::get<output::StdoutLine>(next).line, "noise "s + std::to_string(i));
      }
    }
  });
}

}  // namespace
}  // namespace plivor::plugins
