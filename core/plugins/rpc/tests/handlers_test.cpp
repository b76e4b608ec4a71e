/*
 * Exercises the host's handling of what a plugin sends: malformed input, stderr lines,
 * notifications, command declarations and requests. Asynchronous tests run as one coroutine on a
 * private io_context through run_body, with in-memory fakes for settings and providers and a
 * bounded queue in place of the plugin's stdin. Answers are read back from that queue, and
 * diagnostics are collected by Written. Many cases are tables run in order against shared state,
 * so moving a row can change what a later one expects.
 */
#include "core/plugins/rpc/host_methods.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/plugins/manifest/icon.hpp"
#include "core/plugins/rpc/malformed_input.hpp"
#include "core/plugins/rpc/notifications.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/rpc/stderr_capture.hpp"
#include "core/plugins/rpc/tests/peer_process.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace std::string_literals;
using nlohmann::json;

// Runs a test coroutine to its end on a context of its own. Completion stops the context, so
// timers or detached coroutines left behind cannot keep run() going. If run() returns for lack of
// work while the body is still suspended, `finished` stays false and the test fails. An exception
// from the body is rethrown here for gtest to report. `body` is held by value until run() is over
// because a coroutine lambda reaches its captures through the closure object.
void run_body(std::function<asio::awaitable<void>(asio::io_context&)> body) {
  asio::io_context ctx;
  std::exception_ptr failure;
  bool finished = false;
  asio::co_spawn(ctx, body(ctx), [&](std::exception_ptr e) {
    failure = e;
    finished = true;
    ctx.stop();
  });
  ctx.run();
  ASSERT_TRUE(finished);
  if (failure) std::rethrow_exception(failure);
}

// Collects what a MalformedInputLog writes, in memory instead of a file. The callback holds
// `this`, so an instance has to stay where it was constructed; a copy's log would append to the
// lines of the first.
struct Written {
  std::vector<std::pair<std::string, std::string>> lines;  // plugin id, text
  MalformedInputLog log{"/logs", [this](const std::filesystem::path&, std::string_view id, std::string_view text) {
                          lines.emplace_back(std::string(id), std::string(text));
                        }};
};

// Shows that texts are remembered per plugin: a repeat writes nothing, while the same text from
// another plugin is written again.
TEST(MalformedInput, DistinctTextsWithALimit) {
  Written w;
  w.log.report("a", "x");
  w.log.report("a", "x");
  w.log.report("b", "x");
  EXPECT_EQ(w.lines.size(), 2u);
  // These 127 texts and the earlier "x" bring plugin "a" to 128 distinct ones; with the single
  // line of "b" that makes 129.
  for (int i = 1; i < 128; ++i) w.log.report("a", "t" + std::to_string(i));
  EXPECT_EQ(w.lines.size(), 129u);
  w.log.report("a", "t129");
  w.log.report("a", "t130");
  w.log.report("a", "x");
  ASSERT_EQ(w.lines.size(), 130u);
  EXPECT_TRUE(w.lines.back().second.starts_with("more than 128 distinct malformed-input diagnostics were produced"));
  // Plugin "b" still has room of its own, and three equal reports make one line, the 131st.
  for (int i = 0; i < 3; ++i) report_oversized_line(w.log, "b", "stderr");
  EXPECT_EQ(w.lines.back().second,
            "plugin stderr line exceeded 1048576 bytes and was discarded; emit one UTF-8 JSON-RPC message or log entry "
            "per line below that limit");
  EXPECT_EQ(w.lines.size(), 131u);
}

// Sends raw bytes through a peer process that writes them to its stderr, then compares the items
// the reader forwards.
TEST(StderrCapture, ForwardsNonBlankLinesAndOversizedNotices) {
  run_body([](asio::io_context& ctx) -> asio::awaitable<void> {
    auto peer = testing::start_peer(ctx.get_executor());
    auto ends = OutputChannel::make(ctx.get_executor(), output_channel_capacity);
    asio::co_spawn(ctx, read_plugin_stderr(std::move(peer.stderr_pipe), ends.senders[0]), asio::detached);
    // Leaves the reader with the last sender, so receive() comes back empty once the reader
    // returns. A sender kept here would leave the loop below waiting for ever.
    ends.senders.clear();
    // One byte over the limit. The input holds five lines: a blank one that is skipped, one whose
    // spaces must survive, two oversized ones ending in \n and \r\n, and a last one without a line
    // end that still counts.
    std::string big(max_line_bytes + 1, 'e');
    std::string bytes = "   \n  spaced text  \n" + big + "\n" + big + "\r\n" + "last";
    // Base64 lets arbitrary bytes, line breaks included, travel inside one JSON-RPC line.
    json params = {{"b64", base64_encode(bytes)}};
    std::string line = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"stderr\",\"params\":" + params.dump() + "}\n";
    co_await asio::async_write(peer.stdin_pipe, asio::buffer(line), asio::use_awaitable);
    peer.stdin_pipe.close();  // the peer exits at end of input, closing its stderr
    std::vector<PluginOutput> items;
    while (true) {
      auto item = co_await ends.receiver.receive();
      if (!item) break;
      items.push_back(std::move(*item));
    }
    // Coroutine bodies use EXPECT, since the ASSERT macros contain a plain return that a coroutine
    // does not allow. If the count is wrong, at() throws and run_body reports it.
    EXPECT_EQ(items.size(), 4u);
    EXPECT_EQ(std::get<output::StderrLine>(items.at(0)).line, "  spaced text  "s);
    EXPECT_EQ(std::get<output::Oversized>(items.at(1)).stream, "stderr"s);
    EXPECT_EQ(std::get<output::Oversized>(items.at(2)).stream, "stderr"s);
    EXPECT_EQ(std::get<output::StderrLine>(items.at(3)).line, "last"s);
  });
}

PluginTileDef tile(std::string id) {
  PluginTileDef t;
  t.id = id;
  t.name = id;
  return t;
}

// Feeds a table of ui.render messages and then a few log messages to the notification handler,
// checking the published event, the diagnostic, or the arguments of the log callback.
TEST(Notifications, UiRenderAndLog) {
  std::vector<UiEvent> published;
  NotificationContext context{"demo", {tile("clock"), tile("cpu")}, nullptr,
                              [&](UiEvent e) { published.push_back(std::move(e)); }};
  const std::string fallback =
      "ui.render received an invalid ttlMs value or a misspelled ttlMs field and used 5000 ms; use exact ttlMs with "
      "null for a sticky popup or an unsigned 32-bit integer for auto-dismiss";
  const std::string kept =
      "ui.render ignored a misspelled ttlMs field and kept the exact ttlMs value; field names are case-sensitive, so "
      "use ttlMs";
  const std::string strings =
      "ui.render was ignored: tileId, target, and html must all be strings; use app.render(tile_id, \"tile\" | "
      "\"flyout\" | \"hover\" | \"popup\", html)";
  // `ttl` without a value stands for a null ttlMs in the event, whether the plugin sent null or
  // left the key out. An empty `diagnostic` means that no line may be written.
  struct Case {
    std::string method;
    json params;
    bool published;
    std::optional<std::uint32_t> ttl;
    std::string diagnostic;
  };
  const json base = {{"tileId", "clock"}, {"target", "tile"}, {"html", "<b>1</b>"}};
  // Replaces keys the base message already has and adds the others, so a row names just what it
  // changes.
  auto with = [&](json extra) {
    json p = base;
    p.update(extra);
    return p;
  };
  // An invalid or misspelled ttlMs still renders, with 5000 ms, but a bad target, tile or html
  // drops the message. 4294967296 is one more than an unsigned 32-bit integer holds. When the
  // exact key is there too, its value wins over the misspelled one, even if it is null.
  const std::vector<Case> cases = {
      {"ui.render", base, true, std::nullopt, ""},
      {"ui.render", with({{"ttlMs", 3000}}), true, 3000, ""},
      {"ui.render", with({{"ttlMs", nullptr}}), true, std::nullopt, ""},
      {"ui.render", with({{"ttlMs", -1}}), true, 5000, fallback},
      {"ui.render", with({{"ttlMs", 1.5}}), true, 5000, fallback},
      {"ui.render", with({{"ttlMs", 4294967296ull}}), true, 5000, fallback},
      {"ui.render", with({{"ttlMs", "3000"}}), true, 5000, fallback},
      {"ui.render", with({{"ttl_ms", 3000}}), true, 5000, fallback},
      {"ui.render", with({{"ttlMs", 3000}, {"TTLMS", 1}}), true, 3000, kept},
      {"ui.render", with({{"ttlMs", nullptr}, {"Ttl-Ms", 1}}), true, std::nullopt, kept},
      {"ui.render", with({{"target", "Tile"}}), false, std::nullopt,
       "ui.render target \"Tile\" was ignored; use tile, flyout, hover, or popup"},
      {"ui.render", with({{"tileId", "Clock"}}), false, std::nullopt,
       "ui.render dropped: tile \"Clock\" is not declared in plivor.json (declared: clock, cpu); add it to tiles or "
       "render into a declared id"},
      {"ui.render", with({{"html", 5}}), false, std::nullopt, strings},
      {"ui.render", json::object(), false, std::nullopt, strings},
      {"ui.render", json::array(), false, std::nullopt, strings},
      {"ui.Render", base, false, std::nullopt,
       "notification \"ui.Render\" was ignored; supported plugin notifications are ui.render and log"},
  };
  for (const auto& c : cases) {
    published.clear();
    // A fresh log for each row is needed because repeated texts are suppressed: five rows expect
    // the same fallback text, and with a shared log four of them would find nothing.
    Written w;
    context.diagnostics = &w.log;
    handle_plugin_notification(context, nullptr, c.method, c.params);
    // Has to be an ASSERT, as the checks below index published[0].
    ASSERT_EQ(published.size(), c.published ? 1u : 0u) << c.params.dump();
    if (c.published) {
      EXPECT_EQ(published[0].ttl_ms, c.ttl) << c.params.dump();
      // Comparing the dumped text pins the key order as well: pluginId comes first and ttlMs last,
      // which sorted keys would not give.
      EXPECT_EQ(published[0].to_json().dump(), R"({"pluginId":"demo","tileId":"clock","target":")" +
                                                    c.params["target"].get<std::string>() + R"(","html":"<b>1</b>","ttlMs":)" +
                                                    (c.ttl ? std::to_string(*c.ttl) : "null") + "}");
    }
    if (c.diagnostic.empty()) {
      EXPECT_TRUE(w.lines.empty()) << c.params.dump();
    } else {
      ASSERT_EQ(w.lines.size(), 1u) << c.params.dump();
      EXPECT_EQ(w.lines[0].second, c.diagnostic);
    }
  }

  // `fields` tells two cases apart: no value means the callback gets a null pointer because the
  // key is absent, while json(nullptr) means it gets a pointer to a JSON null.
  struct LogCase {
    json params;
    std::string level, message;
    std::optional<json> fields;
  };
  // Level names are matched exactly, so "trace" and "WARN" both become "info". A message that is
  // missing or not a string becomes empty.
  for (const auto& c : std::vector<LogCase>{
           {{{"level", "warn"}, {"message", "m"}, {"fields", {{"a", 1}}}}, "warn", "m", json{{"a", 1}}},
           {{{"level", "trace"}, {"message", 5}}, "info", "", std::nullopt},
           {{{"level", "WARN"}, {"fields", nullptr}}, "info", "", json(nullptr)},
           {json::object(), "info", "", std::nullopt},
       }) {
    // Counts the calls, since the expectations inside the callback would pass unnoticed if it
    // never ran.
    int calls = 0;
    handle_plugin_notification(context,
                               [&](std::string_view level, std::string_view source, std::string_view message,
                                   const json* fields) {
                                 ++calls;
                                 EXPECT_EQ(level, c.level);
                                 EXPECT_EQ(source, "log");
                                 EXPECT_EQ(message, c.message);
                                 EXPECT_EQ(fields != nullptr, c.fields.has_value());
                                 if (fields && c.fields) {
                                   EXPECT_EQ(*fields, *c.fields);
                                 }
                               },
                               "log", c.params);
    EXPECT_EQ(calls, 1);
  }
}

// Checks the limits of a command declaration from both sides: 128 and 129 characters in a name,
// 4096 and 4097 in a description, 64 and 65 commands.
TEST(PluginCommands, DeclarationRules) {
  // The literal is split after \x93 because a hex escape takes in all hex digits that follow it,
  // and "128" would become part of it.
  const std::string rule =
      "commands need unique 1\xE2\x80\x93" "128 character names (letters, digits, '.', '_', '-'), a description, and object schemas";
  auto cmd = [](std::string name, std::string description = "d", json in = json::object(), json out = json::object()) {
    return json{{"name", name}, {"description", description}, {"inputSchema", in}, {"outputSchema", out}};
  };
  json with_title = cmd("a");
  with_title["title"] = "t";
  json many = json::array();
  for (int i = 0; i < 64; ++i) many.push_back(cmd("c" + std::to_string(i)));
  struct Case {
    json list;
    std::string error;  // empty: accepted
  };
  // A command may also be given as an array of its four values in field order, as in the third
  // row. Letters are ASCII ones, so the two-byte UTF-8 letter is refused. Two commands with one
  // name clash even if their descriptions differ, and a schema must be an object, not true or an
  // array. A missing or unknown field is reported by its own name instead of the general rule.
  std::vector<Case> cases = {
      {json::array(), ""},
      {many, ""},
      {json::array({cmd(std::string(128, 'a')), json::array({"b.c_d-e", "x", json::object(), json::object()})}), ""},
      {json::array({cmd(std::string(129, 'a'))}), rule},
      {json::array({cmd("a b")}), rule},
      {json::array({cmd("a/b")}), rule},
      {json::array({cmd("\xC3\xA9")}), rule},
      {json::array({cmd("a"), cmd("a", "other")}), rule},
      {json::array({cmd("a", std::string(4096, 'd'))}), ""},
      {json::array({cmd("a", std::string(4097, 'd'))}), rule},
      {json::array({cmd("a", "")}), rule},
      {json::array({cmd("a", "d", json::object(), true)}), rule},
      {json::array({cmd("a", "d", json::object(), json::array())}), rule},
      {json::array({json{{"name", "a"}, {"description", "d"}, {"inputSchema", json::object()}}}),
       "invalid initialize.commands: missing field `outputSchema`"},
      {json::array({with_title, cmd("b")}),
       "invalid initialize.commands: unknown field `title`, expected one of `name`, `description`, `inputSchema`, "
       "`outputSchema`"},
  };
  json too_many = many;
  // The 65th command has a valid, unique name, so the count alone causes the refusal.
  too_many.push_back(cmd("c64"));
  cases.push_back({too_many, "initialize.commands supports at most 64 commands"});
  for (const auto& c : cases) {
    auto r = check_command_declaration(c.list);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r) << c.list.dump().substr(0, 200);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// Follows one plugin id through two runs: calls that are refused, time out or are cut off by a
// restart, and then the removal of the first run's guard.
TEST(PluginCommands, RegistryAndCalls) {
  run_body([](asio::io_context& ctx) -> asio::awaitable<void> {
    // Nobody answers on this queue: a sent call waits until its timeout or the run's end.
    auto queue = StdinQueue::make(ctx.get_executor(), stdin_queue_capacity);
    RpcClient client(queue.senders[0], std::make_shared<PendingTable>());
    auto registry = std::make_shared<LivePluginRegistry>();
    auto commands = check_command_declaration(json::array(
        {json{{"name", "go"}, {"description", "d"}, {"inputSchema", json::object()}, {"outputSchema", json::object()}}}));
    // Held in an optional so that the old guard can be destroyed at a chosen moment, after the
    // second run has registered.
    std::optional<LivePluginGuard> old_run(register_live_plugin(registry, "demo", client, *commands));
    auto live = registry->lookup("demo");
    EXPECT_TRUE(live);
    EXPECT_EQ(live->generation, 1u);

    // Command names are case-sensitive: "go" is declared, "Go" is not.
    auto unknown = co_await call_plugin_command(*live, "Go"s, json::object());
    EXPECT_EQ(unknown.error(), "unknown command; use plugin_commands to discover supported commands"s);
    // {"a":"..."} is 8 bytes around the text.
    json exact = {{"a", std::string(max_command_argument_bytes - 8, 'x')}};
    // With exactly the largest size allowed, the call passes the checks and is sent, which the
    // timeout error proves. One byte more, below, is refused before that with a different error.
    auto sent = co_await call_plugin_command(*live, "go"s, exact, 1ms);
    EXPECT_EQ(sent.error(), "plugin did not respond within 1ms; outcome unknown, query state before retrying"s);
    json over = {{"a", std::string(max_command_argument_bytes - 7, 'x')}};
    auto refused = co_await call_plugin_command(*live, "go"s, over, 1ms);
    EXPECT_EQ(refused.error(), "command arguments must be an object of at most 512 KiB"s);
    auto not_object = co_await call_plugin_command(*live, "go"s, json::array(), 1ms);
    EXPECT_EQ(not_object.error(), "command arguments must be an object of at most 512 KiB"s);

    // A restart replaces the entry: the waiting call on the old run ends, the new entry stays
    // when the old guard goes.
    std::optional<std::expected<json, std::string>> waiting;
    // An hour's timeout rules out that the call ends by itself during the test, so its result must
    // come from the restart.
    asio::co_spawn(ctx, call_plugin_command(*live, "go"s, json::object(), 3600s),
                   [&](std::exception_ptr, std::expected<json, std::string> r) { waiting = std::move(r); });
    // Each post puts this coroutine behind the work already queued on the single thread, which
    // gives the spawned call turns to reach its wait. The same loop after the restart lets its
    // result arrive.
    for (int i = 0; i < 8; ++i) co_await asio::post(ctx, asio::use_awaitable);
    // Registering the same id again ends the calls of the earlier run and gives the new entry the
    // next generation, 2.
    LivePluginGuard new_run = register_live_plugin(registry, "demo", client, *commands);
    for (int i = 0; i < 8; ++i) co_await asio::post(ctx, asio::use_awaitable);
    EXPECT_TRUE(waiting);
    if (waiting) {
      EXPECT_EQ(waiting->error(), "plugin stopped during command; outcome unknown, query state before retrying"s);
    }
    // The late end of the old guard must leave the newer entry alone: lookup still finds
    // generation 2, and it is not cancelled.
    old_run.reset();
    auto current = registry->lookup("demo");
    EXPECT_TRUE(current);
    EXPECT_EQ(current->generation, 2u);
    EXPECT_FALSE(current->stopped.is_cancelled());
  });
}

// Settings store in memory. `writes` counts changes rather than calls: the first value for an id
// counts even if it is the empty object, which plugin_settings already returns for an unknown id,
// and an equal value after that does not. With `fail` set, nothing is stored and each save returns
// an error.
class FakeSettings : public PluginSettingsStore {
 public:
  json plugin_settings(std::string_view id) override {
    auto it = stored.find(std::string(id));
    return it == stored.end() ? json::object() : it->second;
  }
  std::expected<void, std::string> set_plugin_settings(std::string_view id, json value) override {
    if (fail) return std::unexpected(std::string("config contains an invalid value: bad"));
    auto it = stored.find(std::string(id));
    if (it == stored.end() || it->second != value) ++writes;
    stored[std::string(id)] = std::move(value);
    return {};
  }
  std::map<std::string, json> stored;
  int writes = 0;
  bool fail = false;
};

// Provider hub that records subscriptions as "kind:interval" and counts how many were stopped. The
// stop functions hold `this`, so the hub must outlive the subscription table that keeps them.
// Media actions succeed or hang on request, while audio actions fail with a fixed text.
class FakeHub : public ProviderHub {
 public:
  std::function<void()> subscribe(ProviderKind kind, std::uint64_t interval_ms, RpcClient) override {
    identities.push_back(std::string(provider_kind_name(kind)) + ":" + std::to_string(interval_ms));
    return [this] { ++stopped; };
  }
  asio::awaitable<std::expected<void, std::string>> media_action(MediaRequest) override {
    if (media_hangs) {
      // A timer set to the latest possible time does not expire in practice, so this wait ends
      // just when the caller gives up on it.
      asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
      co_await never.async_wait(asio::use_awaitable);
    }
    co_return std::expected<void, std::string>{};
  }
  asio::awaitable<std::expected<void, std::string>> audio_action(AudioAction) override {
    co_return std::unexpected(std::string("the audio provider worker is unavailable"));
  }
  std::vector<std::string> identities;
  int stopped = 0;
  bool media_hangs = false;
};

// Sends requests through the dispatcher one at a time and compares each answer, then looks at what
// the fakes and the plugin log recorded.
TEST(HostMethods, AnswersByMethod) {
  run_body([](asio::io_context& ctx) -> asio::awaitable<void> {
    auto queue = StdinQueue::make(ctx.get_executor(), stdin_queue_capacity);
    RpcClient client(queue.senders[0], std::make_shared<PendingTable>());
    Written w;
    FakeSettings settings;
    FakeHub hub;
    HostContext context{"demo", &w.log, &settings, &hub, 8s};
    // Held in an optional so that the subscriptions can be ended by hand while the hub is still
    // there to count them.
    std::optional<SubscriptionTable> subs(std::in_place);
    // Dispatches one request to the end and then takes its answer from the queue. Because each
    // answer is removed at once, the next line received belongs to the next request.
    auto call = [&](std::string method, json params) -> asio::awaitable<json> {
      co_await dispatch_plugin_request(context, client, *subs, json("id-1"), std::move(method), std::move(params));
      auto line = co_await queue.receiver.receive();
      co_return json::parse(*line);
    };
    // Joins message and code into one string, or gives "ok", so that a row checks both with a
    // single comparison.
    auto error_of = [](const json& answer) {
      return answer.contains("error") ? answer["error"]["message"].get<std::string>() + " " +
                                            std::to_string(answer["error"]["code"].get<int>())
                                      : std::string("ok");
    };
    const std::string kinds = "unknown provider kind; expected one of: cpu, memory, disk, network, battery, media, audio -32602";
    const std::string interval =
        "provider.subscribe intervalMs must be 0 (the provider default) or an integer from 250 to 3600000 -32602";
    struct Case {
      std::string method;
      json params;
      std::string expected;
    };
    // Rows share the subscriptions, the settings and the log, so their order matters. The second
    // cpu request fails because the first holds that kind, yet the refused disk requests do not
    // take theirs, and interval 250 is then accepted. 1000.0 is refused because it is a
    // floating-point number in JSON. For audio the action name is checked before surplus keys, so
    // "stop" with an extra "x" gets the action error, where media complains about the key.
    const std::vector<Case> cases = {
        {"settings.get", json::object(), "ok"},
        {"settings.set", json{{"settings", json::array()}}, "settings.set requires \"settings\" to be a JSON object -32602"},
        {"settings.set", json{{"settings", nullptr}}, "settings.set requires \"settings\" to be a JSON object -32602"},
        {"settings.set", json::object(), "settings.set requires \"settings\" to be a JSON object -32602"},
        {"settings.set", json{{"settings", json::object()}}, "ok"},
        {"settings.set", json{{"settings", json::object()}}, "ok"},
        {"provider.subscribe", json{{"kind", "cpu"}}, "ok"},
        {"provider.subscribe", json{{"kind", "cpu"}, {"intervalMs", 1000}},
         "provider kind is already subscribed; subscribe once per kind -32602"},
        {"provider.subscribe", json{{"kind", "CPU"}}, kinds},
        {"provider.subscribe", json::object(), kinds},
        {"provider.subscribe", json{{"kind", "disk"}, {"intervalMs", 249}}, interval},
        {"provider.subscribe", json{{"kind", "disk"}, {"intervalMs", 3600001}}, interval},
        {"provider.subscribe", json{{"kind", "disk"}, {"intervalMs", 1000.0}}, interval},
        {"provider.subscribe", json{{"kind", "disk"}, {"intervalMs", "1000"}}, interval},
        {"provider.subscribe", json{{"kind", "disk"}, {"intervalMs", 250}}, "ok"},
        {"provider.subscribe", json{{"kind", "memory"}, {"intervalMs", 3600000}}, "ok"},
        {"provider.subscribe", json{{"kind", "battery"}, {"intervalMs", 0}}, "ok"},
        {"provider.action", json{{"kind", "media"}, {"action", "stop"}, {"x", 1}},
         "provider.action accepts only kind, action, and optional sessionId -32602"},
        {"provider.action", json{{"kind", "audio"}, {"action", "stop"}, {"x", 1}}, "audio action must be setVolume or setMuted -32602"},
        {"provider.action", json{{"kind", "media"}, {"action", "stop"}, {"x", 1}},
         "provider.action accepts only kind, action, and optional sessionId -32602"},
        {"provider.action", json{{"kind", "media"}, {"action", "play"}, {"sessionId", std::string(512, 'a')}}, "ok"},
        {"provider.action", json{{"kind", "media"}, {"action", "play"}, {"sessionId", std::string(513, 'a')}},
         "provider.action sessionId must be a non-empty string up to 512 characters -32602"},
        {"provider.action", json{{"kind", "media"}, {"action", "play"}, {"sessionId", ""}},
         "provider.action sessionId must be a non-empty string up to 512 characters -32602"},
        {"provider.action", json{{"kind", "media"}, {"action", "play"}, {"sessionId", 5}},
         "provider.action sessionId must be a string or null -32602"},
        {"provider.action", json{{"kind", "media"}, {"action", "next"}, {"sessionId", nullptr}}, "ok"},
        {"provider.action", json{{"kind", "audio"}, {"action", "setVolume"}, {"volumePercent", 101}},
         "audio setVolume volumePercent must be an integer from 0 to 100 -32602"},
        {"provider.action", json{{"kind", "audio"}, {"action", "setMuted"}, {"muted", "yes"}},
         "audio setMuted muted must be a boolean -32602"},
        {"provider.action", json{{"kind", "audio"}, {"action", "setVolume"}, {"volumePercent", 100}},
         "audio action failed: the audio provider worker is unavailable -32000"},
        {"Settings.get", json::object(), "unknown method \"Settings.get\" -32601"},
        {"audio.play", json::object(), "unknown method \"audio.play\" -32601"},
    };
    for (const auto& c : cases) {
      auto answer = co_await call(c.method, c.params);
      EXPECT_EQ(error_of(answer), c.expected) << c.method << " " << c.params.dump().substr(0, 100);
      EXPECT_EQ(answer["id"], "id-1");
    }
    // Stored directly, past set_plugin_settings, so the write count below is not affected.
    settings.stored["demo"] = json{{"a", 1}};
    std::string get_method = "settings.get", set_method = "settings.set", action_method = "provider.action";
    json no_params = json::object();
    auto got = co_await call(get_method, no_params);
    EXPECT_EQ(got["result"], (json{{"settings", {{"a", 1}}}}));
    EXPECT_EQ(settings.writes, 1);  // the empty object once; the repeat wrote nothing
    settings.fail = true;
    json set_params = {{"settings", {{"b", 2}}}};
    auto failed = co_await call(set_method, set_params);
    EXPECT_EQ(error_of(failed), "saving settings failed: config contains an invalid value: bad -32603");
    // Refused requests never reach the hub. A missing interval for cpu and an explicit 0 for
    // battery both arrive as the provider's default, 2000 and 5000.
    EXPECT_EQ(hub.identities, (std::vector<std::string>{"cpu:2000", "disk:250", "memory:3600000", "battery:5000"}));
    // The same invalid action twice reaches the plugin log once.
    std::size_t media_lines = 0;
    for (auto& [id, text] : w.lines)
      media_lines += text == "provider.action was not run: provider.action accepts only kind, action, and optional sessionId";
    EXPECT_EQ(media_lines, 1u);

    // A media action that never ends is answered after 8 s of the context's clock.
    hub.media_hangs = true;
    // A manual clock makes the limit exact and lets the 8 s pass without real waiting.
    runtime::ManualClock clock;
    context.clock = &clock;
    bool answered = false;
    // The clock has to be moved by a second coroutine, since this one is suspended in `call` until
    // the answer comes. The lambda itself is passed, not the result of calling it, so that
    // co_spawn keeps its captures alive.
    asio::co_spawn(
        ctx,
        [&]() -> asio::awaitable<void> {
          while (clock.sleepers() == 0) co_await asio::post(ctx, asio::use_awaitable);
          // The loop above yields until the timeout sleeps on the clock; time advanced before that
          // would not count towards it.
          clock.advance(7999ms);
          // Gives an answer that came too early enough turns to reach the test and set `answered`.
          // The last millisecond then completes the 8 s.
          for (int i = 0; i < 16; ++i) co_await asio::post(ctx, asio::use_awaitable);
          EXPECT_FALSE(answered);
          clock.advance(1ms);
        },
        asio::detached);
    json pause = {{"kind", "media"}, {"action", "pause"}};
    auto late = co_await call(action_method, pause);
    answered = true;
    EXPECT_EQ(error_of(late), "media action failed: the media provider operation timed out -32000");
    subs.reset();
    // One stop for each accepted subscription: cpu, disk, memory and battery.
    EXPECT_EQ(hub.stopped, 4);
  });
}

}  // namespace
}  // namespace plivor::plugins
