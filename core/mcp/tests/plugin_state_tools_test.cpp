// The state tools through their routes: tile actions on a supervisor whose action queues the
// test holds (on a manual clock), and activation, visibility and removal on a real supervisor
// and configuration owner whose plugins run a stand-in.
#include "core/mcp/plugin_state_tools.hpp"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/mcp/route.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/plugins/supervisor/tests/bare_supervisor.hpp"
#include "core/plugins/supervisor/tests/supervisor_support.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using plugins::testing::eventually;
using plugins::testing::read_text;
using plugins::testing::write_text;

// Only the configuration and the supervisor vary between tests, and either may be null. The tool
// router is the full one, so a tool is found by its name and run through its registered route,
// with decoding included.
McpServer server_on(const fs::path& data_dir, std::shared_ptr<config::ConfigWatcher> config,
                    std::shared_ptr<plugins::PluginSupervisor> supervisor) {
  return McpServer::create_with_routers(data_dir, std::move(config), nullptr, std::move(supervisor), nullptr, {},
                                        build_tool_router(), PromptRouter{});
}

// The coroutine keeps `server` by reference, so the server must outlive the task. The tool name
// and arguments are taken by value because they have to live in the coroutine's own frame once the
// caller has moved on.
boost::asio::awaitable<CallOutcome> call_route(const McpServer& server, std::string tool, json arguments) {
  const ToolRegistration* reg = server.tool_router().find(tool);
  // Code 0 keeps a misspelt tool name in a test apart from the -32602 and -32603 answers the
  // routes give.
  if (!reg) co_return std::unexpected(RpcError{0, "no tool " + tool, {}});
  // Named first: g++ 12 destroys a temporary built inside a co_await expression twice.
  ToolCallContext context{server, tool, std::move(arguments), {}};
  auto routed = (*reg->route)(std::move(context));
  co_return co_await std::move(routed);
}

// "ok: <message>" or "<code>: <message>", the answer's one text item checked on the way.
std::string answer_of(const CallOutcome& out) {
  // An error keeps its numeric code in the text, so one string comparison checks the code and the
  // message, as in "-32602: plugin \"closed\" is not running...".
  if (!out) return std::to_string(out.error().code) + ": " + out.error().message;
  EXPECT_EQ(out->at("content").size(), 1u);
  // The text item has to be the serialized form of the structured content, so a client that reads
  // only one of the two gets the same answer.
  EXPECT_EQ(out->at("content")[0].at("text"), out->at("structuredContent").dump());
  return "ok: " + out->at("structuredContent").at("message").get<std::string>();
}

// Ends the refusals of plugin_action that concern the plugin, its tile or its queue. The id rule
// and the decoding failures come without it, as the first table below shows.
const std::string kSuffix = "; use plugin_list to check the plugin id and running status";

// A manifest read from disk always has a tile; one without stands for a registry entry that lost them.
plugins::PluginManifest manifest(const std::string& id, std::vector<std::string> tiles) {
  // An empty list is remembered here, parsed with a placeholder tile "main" and cleared after
  // parsing, so the rest of the manifest still comes from the real parser.
  const bool none = tiles.empty();
  if (none) tiles.push_back("main");
  auto parsed = plugins::parse_manifest(plugins::testing::manifest_text(id, std::move(tiles)), "plivor.json");
  if (!parsed) {
    // An ASSERT macro cannot be used in a function that returns a value, so the failure is
    // recorded and an empty manifest handed back.
    ADD_FAILURE() << parsed.error().text();
    return {};
  }
  if (none) parsed->tiles.clear();
  return *parsed;
}

// A supervisor whose registered plugins' action queues are held by the test, not by a session.
class PluginActionTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The supervisor gets the address of the manual clock, so its waits end only when a test calls
    // advance().
    supervisor_ = plugins::testing::bare_supervisor(temp_.path(), &clock_);
  }

  // Registers `id` with a queue of `capacity` whose receiving end the test keeps.
  plugins::ControlReceiver& add(const std::string& id, std::vector<std::string> tiles, std::size_t capacity = 4) {
    // The channel is split: its first sender goes into the registry, where send_action finds it,
    // and the receiver stays with the test. The test thereby plays the session and decides when an
    // action is taken, answered or dropped.
    auto ends = plugins::ControlChannel::make(runtime_.executor(), capacity);
    plugins::testing::place_registered(*supervisor_, id, temp_.path() / "plugins" / id, manifest(id, tiles),
                                       ends.senders.front());
    // A deque keeps references to its elements valid when more are added at the end. The tests
    // rely on that, since they hold the result of one add() across the next.
    return receivers_.emplace_back(std::move(ends.receiver));
  }
  runtime::TaskHandle<CallOutcome> start(json arguments) {
    // The spawned task refers to `server_` itself, so that member must not be replaced while a
    // started call is still pending.
    return runtime_.spawn(call_route(server_, "plugin_action", std::move(arguments)));
  }
  std::string act(json arguments) { return answer_of(start(std::move(arguments)).wait()); }
  // Takes one item without waiting. An empty queue and an item of another kind both give nullopt,
  // but in the second case the item has been consumed. The returned event carries the `ack` its
  // sender is waiting on, so whoever holds the event decides how the call ends.
  std::optional<plugins::control::TileEvent> queued(plugins::ControlReceiver& receiver) {
    std::optional<plugins::PluginControl> item;
    if (!receiver.try_receive(item)) return std::nullopt;
    auto* tile = std::get_if<plugins::control::TileEvent>(&*item);
    if (!tile) return std::nullopt;
    return std::move(*tile);
  }

  // Members are destroyed in reverse order, so the clock and the runtime outlive the supervisor,
  // the receivers and the server that use them.
  files::TempDir temp_{"h34b-action"};
  runtime::ManualClock clock_;
  runtime::Runtime runtime_{{2, 2}};
  std::shared_ptr<plugins::PluginSupervisor> supervisor_;
  std::deque<plugins::ControlReceiver> receivers_;
  McpServer server_ = server_on(temp_.path(), nullptr, nullptr);

  // `server_` is initialised before SetUp has made a supervisor and therefore starts with a null
  // one. A test has to call this before any call that should reach its registered plugins.
  void use_supervisor() { server_ = server_on(temp_.path(), nullptr, supervisor_); }
};

TEST_F(PluginActionTool, RefusalsCarryTheSuffixExceptTheIdRule) {
  add("clock", {"folder", "date"});
  // This plugin is registered without a control sender and with no tiles. Its case ends at the
  // tile check, so the absent queue plays no part.
  plugins::testing::place_registered(*supervisor_, "bare", temp_.path() / "plugins/bare", manifest("bare", {}));
  auto& closed = add("closed", {"main"});
  // Closing the receiving end is what a plugin whose session has ended looks like to the sender:
  // it is still registered, but nothing can take the action.
  closed.close();
  use_supervisor();
  // Each row has to be refused before anything waits for an acknowledgement. Nobody reads the
  // queues here and the clock stands still, so an accepted action would leave act() waiting. A
  // tile is named by its bare manifest id with exact case: "Folder" and the bar's longer key
  // "plugin:clock:folder" both miss "folder".
  const struct {
    json arguments;
    std::string expected;
  } cases[] = {
      {{{"id", "Clock"}, {"tile", "folder"}, {"action", "refresh"}},
       "-32602: plugin id \"Clock\" must be non-empty and contain only [a-z0-9-]"},
      {{{"id", "nobody"}, {"tile", "folder"}, {"action", "refresh"}},
       "-32602: no plugin with id \"nobody\" is registered" + kSuffix},
      {{{"id", "clock"}, {"tile", "plugin:clock:folder"}, {"action", "refresh"}},
       "-32602: plugin \"clock\" has no tile \"plugin:clock:folder\"; declared tiles: folder, date" + kSuffix},
      {{{"id", "clock"}, {"tile", "Folder"}, {"action", "refresh"}},
       "-32602: plugin \"clock\" has no tile \"Folder\"; declared tiles: folder, date" + kSuffix},
      {{{"id", "bare"}, {"tile", "main"}, {"action", "refresh"}},
       "-32602: plugin \"bare\" has no tile \"main\"; declared tiles: " + kSuffix},
      {{{"id", "closed"}, {"tile", "main"}, {"action", "refresh"}}, "-32602: plugin \"closed\" is not running" + kSuffix},
      {{{"id", "clock"}, {"tile", "folder"}}, "-32602: failed to deserialize parameters: missing field `action`"},
      {{{"id", "clock"}, {"tile", 1}, {"action", "refresh"}},
       "-32602: failed to deserialize parameters: field `tile`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(act(c.arguments), c.expected) << c.arguments.dump();
  // Without a supervisor nothing is registered.
  server_ = server_on(temp_.path(), nullptr, nullptr);
  EXPECT_EQ(act({{"id", "clock"}, {"tile", "folder"}, {"action", "x"}}), "-32602: no plugin with id \"clock\" is registered" + kSuffix);
}

TEST_F(PluginActionTool, AnAcknowledgedActionIsQueuedWithItsValueAsGiven) {
  auto& queue = add("clock", {"folder"});
  use_supervisor();
  // A missing value and an explicit null both arrive as nullopt. False, an empty array and {"n":
  // 0} arrive unchanged, so a value must be tested for presence and not for being empty or false.
  const struct {
    json arguments;
    std::optional<json> value;
  } cases[] = {
      {{{"id", "clock"}, {"tile", "folder"}, {"action", "refresh"}}, std::nullopt},
      {{{"id", "clock"}, {"tile", "folder"}, {"action", "refresh"}, {"value", nullptr}}, std::nullopt},
      {{{"id", "clock"}, {"tile", "folder"}, {"action", "refresh"}, {"value", false}}, json(false)},
      {{{"id", "clock"}, {"tile", "folder"}, {"action", "refresh"}, {"value", json::array()}}, json::array()},
      {{{"id", "clock"}, {"tile", "folder"}, {"action", "refresh"}, {"value", {{"n", 0}}}}, json{{"n", 0}}},
  };
  for (const auto& c : cases) {
    // The call is started and not waited for, because its answer depends on the ack that this same
    // thread sends further down.
    auto pending = start(c.arguments);
    std::optional<plugins::control::TileEvent> event;
    // The predicate may run many times. Testing `event` first stops it from taking a second item
    // once one has arrived.
    ASSERT_TRUE(eventually([&] { return event || (event = queued(queue)); })) << c.arguments.dump();
    EXPECT_EQ(event->tile_id, "folder");
    EXPECT_EQ(event->action, "refresh");
    EXPECT_EQ(event->value, c.value) << c.arguments.dump();
    // Acknowledging the event is what completes the pending call. Being placed in the queue is not
    // enough for an "ok".
    event->ack.send(std::monostate{});
    EXPECT_EQ(answer_of(pending.wait()), "ok: queued action \"refresh\" for plugin \"clock\" tile \"folder\"");
  }
  // The bar's route hands a null on as it came; it is no value either.
  auto direct = runtime_.spawn(supervisor_->send_action("clock", "folder", "save", json(nullptr)));
  std::optional<plugins::control::TileEvent> event;
  ASSERT_TRUE(eventually([&] { return event || (event = queued(queue)); }));
  EXPECT_EQ(event->value, std::nullopt);
  event->ack.send(std::monostate{});
  EXPECT_TRUE(direct.wait());

  // Taken from the queue but dropped unanswered: the session could not hand it on.
  auto dropped = start({{"id", "clock"}, {"tile", "folder"}, {"action", "refresh"}});
  std::optional<plugins::control::TileEvent> taken;
  ASSERT_TRUE(eventually([&] { return taken || (taken = queued(queue)); }));
  // Destroying the event destroys its `ack` with it, and the waiting call reads that as a plugin
  // that is not running. The clock has not moved, so the answer cannot come from the busy timeout.
  taken.reset();
  EXPECT_EQ(answer_of(dropped.wait()), "-32602: plugin \"clock\" is not running" + kSuffix);
}

TEST_F(PluginActionTool, BusyAtOnceWhenFullAndAtThreeSecondsWithTheRequestStillQueued) {
  auto& full = add("full", {"main"}, 1);
  auto& slow = add("slow", {"main"}, 4);
  use_supervisor();
  // This one item fills the queue of capacity 1. The action after it finds no room and is refused
  // without a wait, since the clock is not advanced.
  ASSERT_TRUE(plugins::testing::control_of(*supervisor_, "full").try_send(plugins::control::SettingsChanged{}));
  EXPECT_EQ(act({{"id", "full"}, {"tile", "main"}, {"action", "a"}}),
            "-32602: plugin \"full\" is busy and did not accept the action; try again" + kSuffix);
  std::optional<plugins::PluginControl> only;
  // The first receive takes the SettingsChanged put in above and shows that the refusal did not
  // push it out.
  EXPECT_TRUE(full.try_receive(only));
  EXPECT_FALSE(full.try_receive(only));  // the refused request was not queued

  auto pending = start({{"id", "slow"}, {"tile", "main"}, {"action", "refresh"}, {"value", 7}});
  // Time may move only after the call has begun to sleep on the clock. Advancing earlier would
  // start its three seconds from a later point, and the checks at 2999 and 3000 ms would no longer
  // meet the limit.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  clock_.advance(std::chrono::milliseconds(2999));
  // A short real pause gives the runtime's threads time to finish the call if it had wrongly woken
  // at 2999 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(pending.is_finished());
  // 2999 + 1 = 3000 ms, the exact moment the wait gives up.
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(answer_of(pending.wait()), "-32602: plugin \"slow\" is busy and did not accept the action; try again" + kSuffix);
  // The timeout ends only the caller's wait. The request stays in the queue with its value 7, so
  // an action reported as busy can still reach the plugin.
  auto later = queued(slow);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->action, "refresh");
  EXPECT_EQ(later->value, json(7));
  later->ack.send(std::monostate{});  // delivered after all; the answer goes nowhere
}

// Activation, visibility and removal on the real owners.
class PluginStateTools : public plugins::testing::SupervisorTest {
 protected:
  // A fresh server is built for each call, so whatever one call leaves for the next lives in the
  // configuration owner, the supervisor or on disk. The local server outlives the route because
  // run() hands back the finished outcome.
  std::string call(const std::string& tool, json arguments) {
    auto s = server_on(data_dir(), started_.config, started_.supervisor);
    return answer_of(run(call_route(s, tool, std::move(arguments))));
  }
  // Returns a copy, so a stored result is a snapshot that later edits do not change.
  config::PlivorConfig current() { return config().current_config(); }
  // Replacing a file by a new one gives the name another inode, even when the bytes are equal.
  // Together with a comparison of the bytes, this shows whether a call wrote at all.
  ino_t config_inode() {
    struct stat st{};
    ::stat((data_dir() / "config.json").c_str(), &st);
    return st.st_ino;
  }
};

TEST_F(PluginStateTools, VisibilityEditsPluginsHiddenAndWritesOnlyOnAChange) {
  add_plugin("a", "a", {"x", "w"});
  add_plugin("b", "b", {"y"});
  // One key is stored twice and one belongs to a plugin that does not exist, so showing a tile has
  // to remove all copies and has to work without a registered plugin.
  write_config({{"pluginsHidden", {"plugin:a:x", "plugin:b:y", "plugin:a:x", "plugin:gone:t"}}});
  start();
  auto hidden = [&] { return current().plugins_hidden; };
  using L = std::vector<std::string>;
  EXPECT_EQ(call("plugin_set_visible", {{"tileId", "plugin:a:x"}, {"visible", true}}), "ok: tile \"plugin:a:x\" is shown again");
  EXPECT_EQ(hidden(), (L{"plugin:b:y", "plugin:gone:t"}));  // both copies in one call
  // A key left by a plugin that is gone can still be shown again, which drops it.
  EXPECT_EQ(call("plugin_set_visible", {{"tileId", "plugin:gone:t"}, {"visible", true}}), "ok: tile \"plugin:gone:t\" is shown again");
  EXPECT_EQ(hidden(), (L{"plugin:b:y"}));
  // The file's state after the last real change is the baseline. The no-op calls and the refusals
  // that follow are all measured against it.
  const ino_t written = config_inode();
  const std::string bytes = read_text(data_dir() / "config.json");
  EXPECT_EQ(call("plugin_set_visible", {{"tileId", "plugin:a:x"}, {"visible", true}}),
            "ok: tile \"plugin:a:x\" was already visible; nothing changed");
  EXPECT_EQ(call("plugin_set_visible", {{"tileId", "plugin:b:y"}, {"visible", false}}),
            "ok: tile \"plugin:b:y\" was already hidden; nothing changed");
  // What does not exist is refused and stored nowhere, in either direction.
  const struct {
    std::string key;
    bool visible;
    std::string expected;
  } refused[] = {
      {"plugin:B:y", false, "-32602: no plugin with id \"B\" is registered"},
      {"plugin:a:X", false, "-32602: plugin \"a\" has no tile \"X\"; declared tiles: x, w"},
      {"plugin:a:y", true, "-32602: plugin \"a\" has no tile \"y\"; declared tiles: x, w"},
      {"", false, "-32602: tile key \"\" names no tile; a tile key reads plugin:<pluginId>:<tileId> as bar_get_state lists it"},
      {"plugin:a", false, "-32602: tile key \"plugin:a\" names no tile; a tile key reads plugin:<pluginId>:<tileId> as bar_get_state lists it"},
      {std::string("plugin:a:\0", 10), false, "-32602: plugin \"a\" has no tile \"\\0\"; declared tiles: x, w"},
  };
  for (const auto& r : refused) EXPECT_EQ(call("plugin_set_visible", {{"tileId", r.key}, {"visible", r.visible}}), r.expected) << r.key;
  EXPECT_EQ(config_inode(), written);
  EXPECT_EQ(read_text(data_dir() / "config.json"), bytes);
  // The unknown argument is ignored, and a newly hidden key is appended after the ones already
  // stored.
  EXPECT_EQ(call("plugin_set_visible", {{"tileId", "plugin:a:w"}, {"visible", false}, {"extra", 1}}),
            "ok: tile \"plugin:a:w\" is hidden; its plugin keeps running \u2014 use plugin_set_active to stop the process");
  EXPECT_EQ(hidden(), (L{"plugin:b:y", "plugin:a:w"}));
  // The file has to hold the same list as memory, in the same order.
  EXPECT_EQ(json::parse(read_text(data_dir() / "config.json"))["pluginsHidden"], json(L{"plugin:b:y", "plugin:a:w"}));
  EXPECT_EQ(call("plugin_set_visible", {{"tileId", "plugin:a:x"}}),
            "-32602: failed to deserialize parameters: missing field `visible`");

  // A write that fails leaves memory as it was.
  fs::rename(data_dir(), root_.path() / "moved");
  write_text(data_dir(), "not a folder");
  const std::string failed = call("plugin_set_visible", {{"tileId", "plugin:a:x"}, {"visible", false}});
  // A failed write is reported as -32603, an internal error, while wrong arguments give -32602.
  EXPECT_TRUE(failed.starts_with("-32603: cannot persist config: ")) << failed;
  EXPECT_EQ(hidden(), (L{"plugin:b:y", "plugin:a:w"}));
  // The plain file goes first, because a directory cannot be renamed onto it. The fixture then has
  // its data folder back for its teardown.
  fs::remove(data_dir());
  fs::rename(root_.path() / "moved", data_dir());
}

TEST_F(PluginStateTools, ActivationEditsPluginsDeactivatedAndTheReconcilerFollows) {
  add_plugin("clock", "clock");
  // This manifest does not parse, but the folder exists. That is enough for plugin_set_active to
  // count the plugin as installed and to store its id.
  write_text(plugins_dir() / "broken" / "plivor.json", "{");
  start();
  ASSERT_TRUE(status_is("clock", plugins::PluginStatus::running));
  using L = std::vector<std::string>;
  // The rows run in order and build on each other: "clock" is active, is then deactivated, and the
  // same call repeated finds nothing to change. Refused rows leave the list alone, which is why it
  // holds exactly "clock" and "broken" afterwards.
  const struct {
    std::string id;
    json active;
    std::string expected;
  } cases[] = {
      {"", false, "-32602: plugin id \"\" must be non-empty and contain only [a-z0-9-]"},
      {"Clock", false, "-32602: plugin id \"Clock\" must be non-empty and contain only [a-z0-9-]"},
      {"ghost", false, "-32602: no plugin \"ghost\" is installed; plugin_list shows the ids that exist"},
      {"clock", "no", "-32602: failed to deserialize parameters: field `active`: invalid type: string \"no\", expected a boolean"},
      {"clock", true, "ok: plugin \"clock\" was already active; nothing changed"},
      {"clock", false,
       "ok: plugin \"clock\" is now deactivated; its process is being stopped and its tiles leave the bar"},
      {"clock", false, "ok: plugin \"clock\" was already deactivated; nothing changed"},
      {"broken", false,
       "ok: plugin \"broken\" is now deactivated; its process is being stopped and its tiles leave the bar"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("plugin_set_active", {{"id", c.id}, {"active", c.active}}), c.expected) << c.id;
  EXPECT_EQ(current().plugins_deactivated, (L{"clock", "broken"}));
  // The answer comes once the configuration is changed, not once the process has stopped. The
  // supervisor's tables follow later, so they are polled.
  ASSERT_TRUE(eventually([&] { return !registered("clock") && deactivated("clock"); }));
  EXPECT_EQ(call("plugin_set_active", {{"id", "clock"}, {"active", true}}), "ok: plugin \"clock\" is now active; its process is starting");
  EXPECT_EQ(current().plugins_deactivated, (L{"broken"}));
  ASSERT_TRUE(eventually([&] { return registered("clock"); }));
  // One launch came from start() and one from the reactivation.
  EXPECT_EQ(stand_in_.launches("clock"), 2);
}

TEST_F(PluginStateTools, RemovalMessagePieces) {
  const fs::path folder = "/home/u/.plivor/plugins/clock";
  // The deactivation clause appears only when the second field holds the exact id, so "clock-2"
  // does not count for "clock". The tile clause gives the count and the keys and is left out when
  // there are none, and the first flag chooses between the two phrases on data and log. The third
  // row also sets the last flag, and its text says nothing of it.
  const struct {
    plugins::RemovalReport report;
    std::string expected;
  } cases[] = {
      {{folder, {"clock"}, {"plugin:clock:a", "plugin:clock:b"}, true, false},
       "permanently deleted plugin \"clock\" from /home/u/.plivor/plugins/clock; its data directory and log file went "
       "with it (it was deactivated; that entry was dropped too); 2 tile id(s) dropped from pluginOrder/pluginsHidden: "
       "plugin:clock:a, plugin:clock:b"},
      {{folder, {"other", "clock-2"}, {}, false, false},
       "permanently deleted plugin \"clock\" from /home/u/.plivor/plugins/clock; it had no data directory or log file"},
      {{folder, {}, {"plugin:clock:a"}, false, true},
       "permanently deleted plugin \"clock\" from /home/u/.plivor/plugins/clock; it had no data directory or log file; 1 "
       "tile id(s) dropped from pluginOrder/pluginsHidden: plugin:clock:a"},
      {{folder, {"clock"}, {}, true, false},
       "permanently deleted plugin \"clock\" from /home/u/.plivor/plugins/clock; its data directory and log file went "
       "with it (it was deactivated; that entry was dropped too)"},
  };
  for (const auto& c : cases) EXPECT_EQ(removal_message("clock", c.report), c.expected);
}

TEST_F(PluginStateTools, RemovalDeletesThePluginKeepsItsSettingsAndMapsItsErrors) {
  add_plugin("clock", "clock", {"a", "b"});
  add_plugin("keep", "keep");
  write_text(data_dir() / "data/clock/cache.json", "{}");
  write_text(data_dir() / "logs/plugin-clock.log", "{}\n");
  // The plugin leaves traces in every list: its id under pluginsDeactivated, one tile in the order
  // and the other among the hidden. The two dropped keys in the message are those two, while
  // "plugin:keep:main" has to stay.
  write_config({{"pluginsDeactivated", {"clock"}},
                {"pluginOrder", {"plugin:clock:a", "plugin:keep:main"}},
                {"pluginsHidden", {"plugin:clock:b"}},
                {"plugins", {{"clock", {{"city", "Oslo"}}}}}});
  start();
  // Waiting here makes sure the first launch of "keep" has happened before the launches are
  // counted at the end.
  ASSERT_TRUE(status_is("keep", plugins::PluginStatus::running));
  EXPECT_EQ(call("plugin_remove", {{"id", "clock"}}),
            "ok: permanently deleted plugin \"clock\" from " + (plugins_dir() / "clock").string() +
                "; its data directory and log file went with it (it was deactivated; that entry was dropped too); 2 tile "
                "id(s) dropped from pluginOrder/pluginsHidden: plugin:clock:a, plugin:clock:b");
  EXPECT_FALSE(fs::exists(plugins_dir() / "clock"));
  EXPECT_FALSE(fs::exists(data_dir() / "data/clock"));
  EXPECT_FALSE(fs::exists(data_dir() / "logs/plugin-clock.log"));
  const auto after = current();
  EXPECT_TRUE(after.plugins_deactivated.empty());
  EXPECT_EQ(after.plugin_order, (std::vector<std::string>{"plugin:keep:main"}));
  EXPECT_TRUE(after.plugins_hidden.empty());
  // The settings stored under the plugin's id outlive its folder, data and log.
  ASSERT_TRUE(after.plugins.contains("clock"));
  EXPECT_EQ(after.plugins.at("clock"), (json{{"city", "Oslo"}}));

  // A repeated removal is an error that names the absent folder, although settings for the id are
  // still stored.
  EXPECT_EQ(call("plugin_remove", {{"id", "clock"}}),
            "-32602: no plugin \"clock\": no folder " + (plugins_dir() / "clock").string() + " exists");
  EXPECT_EQ(call("plugin_remove", {{"id", "Clock"}}), "-32602: plugin id \"Clock\" must be non-empty and contain only [a-z0-9-]");
  EXPECT_EQ(call("plugin_remove", json::object()), "-32602: failed to deserialize parameters: missing field `id`");

  // A pending store recovery refuses the deletion as a failure of files; the plugin runs again.
  write_text(data_dir() / "store/transaction.json", "{}");
  const std::string refused = call("plugin_remove", {{"id", "keep"}});
  EXPECT_TRUE(refused.starts_with("-32603: cannot delete " + (data_dir() / "store/transaction.json").string() + ": "))
      << refused;
  EXPECT_TRUE(fs::exists(plugins_dir() / "keep/plivor.json"));
  EXPECT_TRUE(status_is("keep", plugins::PluginStatus::running));
  // The second launch shows that the plugin had been stopped for the removal and was started again
  // once the deletion was refused.
  EXPECT_EQ(stand_in_.launches("keep"), 2);
}

TEST_F(PluginStateTools, ARemovalWhoseCallerGoesAwayRunsToItsEnd) {
  add_plugin("deaf", "deaf");
  stand_in_.set("deaf", plugins::testing::Behaviour::deaf);
  write_config({{"pluginsHidden", {"plugin:deaf:main"}}});
  runtime::ManualClock clock;
  start(&clock);
  ASSERT_TRUE(status_is("deaf", plugins::PluginStatus::running));
  // Counted only once the plugin runs, so the next sleeper to appear is the wait for its stop.
  const std::size_t asleep = clock.sleepers();  // the deaf one's endless sleep
  auto s = server_on(data_dir(), started_.config, started_.supervisor);
  // From here on this name hides the fixture's call() in this test.
  auto call = runtime_.spawn(call_route(s, "plugin_remove", {{"id", "deaf"}}));
  // The removal now waits out the plugin's stop; the caller goes away meanwhile.
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == asleep + 1; }));
  call.abort();
  // Waiting for an aborted task may throw or return. Either is accepted, since the test is about
  // what the removal does without its caller.
  try {
    call.wait();
  } catch (...) {
  }
  // The clock has not moved, so the removal is still waiting for the stop and must not have
  // touched the folder yet.
  EXPECT_TRUE(fs::exists(plugins_dir() / "deaf"));
  clock.advance(std::chrono::seconds(10));
  // Folder and configuration are polled together because the removal goes on in the background,
  // and no caller is left to be told when it ends.
  EXPECT_TRUE(eventually([&] { return !fs::exists(plugins_dir() / "deaf") && current().plugins_hidden.empty(); }));
  EXPECT_FALSE(registered("deaf"));
  stop();  // while `clock`, which the supervisor's tasks sleep on, still lives
}

}  // namespace
}  // namespace plivor::mcp
