// The bar state, position, settings and tile order tools through their routes, on a real
// configuration owner over a temporary data folder and a supervisor whose tables the test fills.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/config_json.hpp"
#include "core/config/config_store.hpp"
#include "core/files/temp_dir.hpp"
#include "core/json/writer.hpp"
#include "core/mcp/bar_tools/tests/tool_calls.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/supervisor/tests/bare_supervisor.hpp"
#include "core/providers/hub.hpp"
#include "core/providers/tests/fake_sources.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_tool;
using testing::failure;
using testing::structured;
using testing::answer_text_of;

// The parent folder is created first, because a stream opened in a missing folder would write
// nothing and report nothing here. The stream is a temporary, so the file is flushed and closed
// when the statement ends and the next read or start() sees all its bytes.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Binary mode keeps the bytes as they are, so two results can be compared to show that a file was
// left alone. A file that cannot be opened gives an empty string, not a failure.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The manifest goes through the parser as plivor.json text instead of being filled in by hand, so
// a tile that leaves out a member looks as it would when read from a plugin's folder. The tiles
// must be ones the parser accepts.
plugins::PluginManifest manifest(const std::string& id, const json& tiles) {
  json m{{"id", id}, {"name", id + " plugin"}, {"version", "1.0.0"}, {"protocolVersion", 1},
         {"runtime", "exec"}, {"command", {"python3", "plugin.py"}}, {"tiles", tiles}};
  auto parsed = plugins::parse_manifest(m.dump(), "plivor.json");
  EXPECT_TRUE(parsed.has_value());
  return *parsed;
}

// Every test gets its own folder, configuration owner and supervisor. The tools are reached
// through a new server per call, so whatever one call leaves for the next has to live in these
// members or in the folder.
class BarTools : public ::testing::Test {
 protected:
  // The file has to be there before start(), which spawns the owner over it. Tests lean on both
  // values: a move to "top" is a real change from "bottom", and reading mcp.port gives 7711.
  void SetUp() override {
    write(data_dir() / "config.json", R"({"layout": {"position": "bottom"}, "mcp": {"port": 7711}})");
    start();
  }

  // A new owner over what config.json now holds, with a receiver of its broadcast.
  void start() {
    // The receiver belongs to the earlier owner's broadcast, so it goes before that owner is
    // replaced.
    changes_.reset();
    auto spawned = config::ConfigWatcher::spawn(data_dir());
    // A failed spawn leaves start() before the subscription. When that happens inside SetUp, the
    // fatal failure also keeps the test body from running.
    ASSERT_TRUE(spawned) << spawned.error().message();
    config_ = *spawned;
    // Subscribing anew for each owner makes broadcasts() count the changes of the current owner
    // only.
    changes_.emplace(config_->subscribe());
  }

  const fs::path& data_dir() const { return temp_.path(); }
  fs::path config_file() const { return data_dir() / "config.json"; }

  // Config owner and supervisor are handed over as they are at the time of the call, so a test may
  // replace or reset either member between calls. The third argument is the provider hub, which
  // these tools are tested without.
  McpServer server() {
    return McpServer::create_with_routers(data_dir(), config_, nullptr, supervisor_, nullptr, capture::make_capture_channel(),
                                          build_tool_router(), PromptRouter{});
  }
  // The server is a local that outlives the call made on it. Passing nullopt means a call without
  // arguments, which is not the same input as an empty object.
  CallOutcome call(const std::string& tool, std::optional<json> arguments) {
    auto s = server();
    return call_tool(s, tool, std::move(arguments));
  }
  json ok(const std::string& tool, std::optional<json> arguments) { return structured(call(tool, std::move(arguments))); }
  RpcError error(const std::string& tool, std::optional<json> arguments) { return failure(call(tool, std::move(arguments))); }

  // How many changes were broadcast since the last look.
  std::size_t broadcasts() {
    // Looking takes the waiting changes off the receiver, so a second look straight after gives 0.
    // The tests use this to check one step at a time without subtracting earlier counts.
    std::size_t n = 0;
    while (changes_->try_recv()) ++n;
    return n;
  }

  // This has to stay the first member: the supervisor's initializer below reads its path. Members
  // are destroyed in reverse, so the receiver, the owner and the supervisor handles are released
  // before the folder is.
  files::TempDir temp_{"plivor-bar-tools"};
  std::shared_ptr<plugins::PluginSupervisor> supervisor_ = plugins::testing::bare_supervisor(temp_.path());
  std::shared_ptr<config::ConfigWatcher> config_;
  // Optional because a receiver can only come from an owner, and there is none until start() has
  // run.
  std::optional<config::ConfigChannel::Receiver> changes_;
};

// The reply joins two sources. The sections come from the configuration owner, while "plugins" is
// a list built from the supervisor's tables, cache/seed.json and the hidden tile keys. It is not
// the section of the same name in the configuration, which holds the plugins' settings.
TEST_F(BarTools, StateHoldsTheThirteenSectionsAsTheFileHasThemAndEveryPluginByIdBytes) {
  // The audio, rendering, themeExportDir, autostartInitialized and plugin settings members are
  // given values so that the key check below shows they are left out. The doubled pluginOrder
  // entry shows that the list is passed on without removing duplicates.
  write(config_file(), R"({"pluginsHidden": ["plugin:weather:current", "plugin:Weather:hourly", "weather:hourly",
                                             "plugin:weather:radar"],
                           "pluginOrder": ["plugin:clock:time", "plugin:clock:time"], "audio": {"volume": 50},
                           "plugins": {"weather": {"city": "Bonn"}}, "mcp": {"port": 7712}, "rendering": "software",
                           "themeExportDir": "/tmp/x", "autostartInitialized": true})");
  // Only clock has an updateAvailable beside its seeded number, so only clock is to be reported
  // with an update. The plugin 2048 has no entry at all, which must read as no update and not as
  // an error.
  write(data_dir() / "cache/seed.json", R"({"clock": {"seeded": 1, "updateAvailable": 2}, "weather": {"seeded": 1}})");
  // Spawns an owner over the file just written, so the state is not the one SetUp loaded.
  start();
  // Found in another order than their ids sort in.
  plugins::testing::place_registered(*supervisor_, "weather", data_dir() / "plugins/weather",
                                     manifest("weather", json::array({{{"id", "current"}, {"name", "Now"}, {"hasFlyout", true}},
                                                                      {{"id", "hourly"}, {"name", "Hours"}, {"tile", "flat"},
                                                                       {"tileScale", "l"}, {"accent", "#ff0000"}}})));
  // Registration and status are separate tables. Weather gets both, clock only the first and 2048
  // only the second, which covers the three ways a plugin can appear in the list.
  plugins::testing::place_status(*supervisor_, "weather", plugins::PluginStatus::running);
  plugins::testing::place_registered(*supervisor_, "clock", data_dir() / "plugins/clock",
                                     manifest("clock", json::array({{{"id", "time"}, {"name", "Time"}}})));
  // With a status but no manifest, this plugin has no name, folder or tiles to report. It must
  // still be listed, with its error text.
  plugins::testing::place_status(*supervisor_, "2048", plugins::PluginStatus::failed, "no plivor.json");

  // Arguments of any kind are not looked at.
  const json state = ok("bar_get_state", json{{"position", 7}});
  std::vector<std::string> keys;
  // The json type keeps object members sorted by key, so this collects the names in byte order
  // whatever order the reply was built in. The comparison is exact, so an extra member fails as
  // well as a missing one.
  for (const auto& [key, _] : state.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"appearance", "effects", "language", "layout", "mcp", "pluginOrder", "plugins",
                                            "pluginsDeactivated", "pluginsHidden", "popups", "settingsWindow", "shortcuts",
                                            "theme", "zOrder"}));
  // The expected sections are taken from the owner's own document, not spelled out, so defaults
  // for everything the file leaves out are compared too.
  const json document = config::config_to_value(config_->current_config());
  for (const char* section : {"appearance", "effects", "language", "layout", "mcp", "pluginOrder", "pluginsDeactivated",
                              "pluginsHidden", "popups", "settingsWindow", "shortcuts", "theme", "zOrder"})
    EXPECT_EQ(state[section], document[section]) << section;
  // The file names only the port. The enabled member comes from the defaults, so the state shows
  // the loaded configuration and not the raw file.
  EXPECT_EQ(state["mcp"], (json{{"enabled", true}, {"port", 7712}}));
  EXPECT_EQ(state["pluginOrder"], json::array({"plugin:clock:time", "plugin:clock:time"}));

  const json& plugins = state["plugins"];
  // Two registered plugins and one that only has a status. They were placed as weather, clock,
  // 2048 and must come back as 2048, clock, weather, since the digit '2' sorts before the letters.
  ASSERT_EQ(plugins.size(), 3u);
  // Comparing the whole object also proves what is absent: no name, dir or tiles for a plugin
  // without a manifest. The data folder is still given, as it follows from the id alone.
  EXPECT_EQ(plugins[0], (json{{"id", "2048"}, {"status", "failed"}, {"error", "no plivor.json"}, {"updateAvailable", false},
                              {"hiddenTiles", json::array()}, {"dataDir", (data_dir() / "data/2048").string()}}));
  EXPECT_EQ(plugins[1]["id"], "clock");
  EXPECT_EQ(plugins[1]["status"], "starting");  // registered, no status yet
  EXPECT_EQ(plugins[1]["updateAvailable"], true);
  EXPECT_EQ(plugins[1]["hiddenTiles"], json::array());
  EXPECT_EQ(plugins[2]["id"], "weather");
  EXPECT_EQ(plugins[2]["updateAvailable"], false);  // seeded, no pending update
  // Only the exact key hides: not another case, not without the prefix, not an undeclared tile.
  EXPECT_EQ(plugins[2]["hiddenTiles"], json::array({"current"}));
  EXPECT_EQ(plugins[2]["dir"], (data_dir() / "plugins/weather").string());
  // Optional members the manifest leaves out, such as tile, tileScale and accent, are missing here
  // instead of null. The flag usePluginIcon was left out too but is written as false.
  EXPECT_EQ(plugins[2]["tiles"][0], (json{{"id", "current"}, {"name", "Now"}, {"hasFlyout", true}, {"usePluginIcon", false}}));
  EXPECT_EQ(plugins[2]["tiles"][1], (json{{"id", "hourly"}, {"name", "Hours"}, {"hasFlyout", false}, {"tile", "flat"},
                                          {"tileScale", "l"}, {"usePluginIcon", false}, {"accent", "#ff0000"}}));
}

TEST_F(BarTools, StateWithNoPluginsAndNoSupervisorIsAnEmptyList) {
  // The server receives the pointer when the call is made, so resetting it here is enough to make
  // the route run with a null supervisor.
  supervisor_.reset();
  const json state = ok("bar_get_state", std::nullopt);
  EXPECT_EQ(state["plugins"], json::array());
  // Thirteen configuration sections plus "plugins", which stays present when it is empty.
  EXPECT_EQ(state.size(), 14u);
}

// Each step is checked in three places that could drift apart: the owner's live configuration, the
// bytes of config.json and the number of broadcasts.
TEST_F(BarTools, SetPositionMovesOnceAndAnswersTheSameForTheEdgeItHas) {
  const auto before = read(config_file());
  // Wrong letter case, an edge that is not accepted, a number, a missing member and a null. All
  // five must fail while the parameters are decoded, so the file and broadcast checks after the
  // loop cover them together.
  for (json bad : {json{{"position", "TOP"}}, json{{"position", "left"}}, json{{"position", 1}}, json::object(),
                   json{{"position", nullptr}}}) {
    auto e = error("bar_set_position", bad);
    EXPECT_EQ(e.code, kInvalidParams) << bad;
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
  }
  EXPECT_EQ(read(config_file()), before);
  EXPECT_EQ(broadcasts(), 0u);

  // An extra member is ignored.
  EXPECT_EQ(ok("bar_set_position", json{{"position", "top"}, {"extra", true}}),
            (json{{"message", "bar moved to layout.position=top"}}));
  EXPECT_EQ(config_->current_config().layout.position, config::BarPosition::top);
  // The space after the colon is part of the searched text, so this also depends on how the file
  // is formatted when saved.
  EXPECT_NE(read(config_file()).find("\"position\": \"top\""), std::string::npos);
  EXPECT_EQ(broadcasts(), 1u);

  // The same edge: the success text, no write, no broadcast.
  const auto written = read(config_file());
  // The modification time catches a rewrite with identical bytes, which comparing the contents
  // alone would miss.
  const auto mtime = fs::last_write_time(config_file());
  EXPECT_EQ(ok("bar_set_position", json{{"position", "top"}}), (json{{"message", "bar moved to layout.position=top"}}));
  EXPECT_EQ(fs::last_write_time(config_file()), mtime);
  EXPECT_EQ(read(config_file()), written);
  EXPECT_EQ(broadcasts(), 0u);
  EXPECT_EQ(ok("bar_get_state", std::nullopt)["layout"]["position"], "top");
  // The one-member object form of the edge is the edge.
  EXPECT_EQ(ok("bar_set_position", json{{"position", {{"bottom", nullptr}}}}),
            (json{{"message", "bar moved to layout.position=bottom"}}));
  // One change since the look after the repeated "top": reading the state in between broadcasts
  // nothing.
  EXPECT_EQ(broadcasts(), 1u);
}

// A non-empty folder where config.json is renamed to: every writer answers the save's error and
// nothing changes.
TEST_F(BarTools, PersistFailureAnswersTheSaveErrorAndChangesNothing) {
  // The owner has already loaded the configuration in SetUp and is deliberately not restarted. The
  // write below then turns config.json into a folder, because that path is the parent of keep.txt.
  fs::remove(config_file());
  write(config_file() / "keep.txt", "kept");
  struct Case {
    std::string tool;
    json arguments;
  };
  // All three calls have valid arguments and would succeed on a writable file, so the internal
  // error can only come from saving.
  for (const Case& c : {Case{"bar_set_position", {{"position", "top"}}},
                        Case{"settings_set", {{"path", "layout.position"}, {"value", "top"}}},
                        Case{"plugin_order_set", {{"order", {"plugin:a:b"}}}}}) {
    auto e = error(c.tool, c.arguments);
    EXPECT_EQ(e.code, kInternalError) << c.tool;
    // What follows the prefix is the reason for the failure, whose wording is not fixed here. The
    // size check only makes sure that there is one.
    const std::string prefix = "cannot persist config: failed to access config path " + config_file().string() + ": ";
    EXPECT_TRUE(e.message.starts_with(prefix) && e.message.size() > prefix.size()) << e.message;
  }
  EXPECT_EQ(read(config_file() / "keep.txt"), "kept");
  // The owner's live value is still the one SetUp loaded, so a new value may not be taken over
  // before the save has succeeded.
  EXPECT_EQ(config_->current_config().layout.position, config::BarPosition::bottom);
  EXPECT_TRUE(config_->current_config().plugin_order.empty());
  EXPECT_EQ(ok("bar_get_state", std::nullopt)["layout"]["position"], "bottom");
  EXPECT_EQ(broadcasts(), 0u);
  // A failed save must also clean up its temporary file. The config.json folder itself does not
  // contain the searched name and passes.
  for (const auto& entry : fs::directory_iterator(data_dir()))
    EXPECT_EQ(entry.path().filename().string().find("config.json.tmp"), std::string::npos) << entry.path();
}

// No plugin is registered in this test, and the list has a duplicate, an empty string, a key
// without a tile and one without the prefix. The tool checks only that it gets an array of
// strings.
TEST_F(BarTools, TileOrderIsStoredAsGiven) {
  const json order = json::array({"plugin:clock:time", "plugin:clock:time", "", "plugin:gone", "weather"});
  EXPECT_EQ(ok("plugin_order_set", json{{"order", order}, {"extra", 1}}), (json{{"message", "tile order updated"}}));
  EXPECT_EQ(ok("settings_get", json{{"path", "pluginOrder"}})["value"], order);
  EXPECT_EQ(broadcasts(), 1u);
  // The same list again succeeds but is no change, so nothing is broadcast.
  EXPECT_EQ(ok("plugin_order_set", json{{"order", order}}), (json{{"message", "tile order updated"}}));
  EXPECT_EQ(broadcasts(), 0u);
  // An empty array is a valid value that clears the order, unlike the missing or null one refused
  // below.
  EXPECT_EQ(ok("plugin_order_set", json{{"order", json::array()}}), (json{{"message", "tile order updated"}}));
  EXPECT_TRUE(config_->current_config().plugin_order.empty());
  // The last case is an array with a string and a number. The order is empty at this point, so
  // storing just the valid "a" would show in the check after the loop.
  for (json bad : {json::object(), json{{"order", nullptr}}, json{{"order", "plugin:a:b"}}, json{{"order", {"a", 1}}}}) {
    auto e = error("plugin_order_set", bad);
    EXPECT_EQ(e.code, kInvalidParams) << bad;
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
  }
  EXPECT_TRUE(config_->current_config().plugin_order.empty());
}

// A path is followed through object members only, so neither array elements nor parts of a plain
// value can be addressed.
TEST_F(BarTools, SettingsGetReadsObjectsOnly) {
  const json whole = ok("settings_get", std::nullopt);
  // Without a path the whole document is returned, and the reply has no path member to echo.
  EXPECT_FALSE(whole.contains("path"));
  EXPECT_EQ(whole["value"], config::config_to_value(config_->current_config()));
  // The thirteen sections of bar_get_state plus plugins, audio, rendering, themeExportDir and
  // autostartInitialized.
  EXPECT_EQ(whole["value"].size(), 18u);
  // This member can be read here although settings_set refuses to write it.
  EXPECT_EQ(ok("settings_get", json{{"path", "autostartInitialized"}, {"other", 1}}),
            (json{{"path", "autostartInitialized"}, {"value", false}}));
  EXPECT_EQ(ok("settings_get", json{{"path", "mcp.port"}}), (json{{"path", "mcp.port"}, {"value", 7711}}));
  EXPECT_EQ(ok("settings_get", json{{"path", "layout"}})["value"], whole["value"]["layout"]);
  EXPECT_EQ(ok("settings_get", json{{"path", "shortcuts.pinned"}})["value"], json::array());
  // An empty string counts as a path that leads nowhere, while leaving the path out reads
  // everything. Each case gets the same message with the path quoted exactly as sent, dots and
  // letter case included.
  for (const char* path : {"shortcuts.pinned.0", "layout.position.x", "layout.", ".layout", "layout..position", "",
                           "Layout", "plugins.hello", "nosuch"}) {
    auto e = error("settings_get", json{{"path", path}});
    EXPECT_EQ(e.code, kInvalidParams) << path;
    EXPECT_EQ(e.message, std::string("no value at config path \"") + path + "\"");
  }
  EXPECT_TRUE(error("settings_get", json{{"path", 3}}).message.starts_with("failed to deserialize parameters: "));
}

TEST_F(BarTools, SettingsSetAnswersAndRefusesAsTheDottedPathRulesSay) {
  // Seventeen names: every member of the document except autostartInitialized, which has a refusal
  // case of its own below.
  const std::string roots =
      "zOrder, language, theme, themeExportDir, pluginOrder, plugins, mcp, rendering, layout, shortcuts, pluginsHidden, "
      "pluginsDeactivated, effects, appearance, popups, audio, settingsWindow";
  struct Case {
    std::string path;
    json value;
    std::int32_t code;  // 0: success
    std::string text;   // the message, or its start when it ends in "..."
  };
  // The rows run in order on one owner, so later ones build on earlier ones. A missing parent is
  // created under plugins ("plugins.hello.city") but refused under layout ("layout.foo.bar"). A
  // root must match as a whole name, so "renderingX" fails. Text that parses as JSON is refused as
  // an encoded string even with leading spaces, while "[1, 2" does not parse and is kept as plain
  // text. "Nord" fails on its form, "nord" only because no such theme is installed.
  const std::vector<Case> cases = {
      {"layout.position", "top", 0, "\"layout.position\" updated"},
      {"layout.position", "top", 0, "\"layout.position\" updated"},
      {"mcp.port", 7800, 0, "\"mcp.port\" updated (takes effect after an app restart)"},
      {"mcp", {{"enabled", true}, {"port", 7801}}, 0, "\"mcp\" updated (takes effect after an app restart)"},
      {"rendering", "software", 0, "\"rendering\" updated (takes effect after an app restart)"},
      {"plugins.hello.city", "Bonn", 0, "\"plugins.hello.city\" updated"},
      {"pluginsHidden", {"plugin:a:b"}, 0, "\"pluginsHidden\" updated"},
      {"settingsWindow.x", nullptr, 0, "\"settingsWindow.x\" updated"},
      {"plugins.hello.note", "[1, 2", 0, "\"plugins.hello.note\" updated"},
      {"renderingX", "software", kInvalidParams, "config path \"renderingX\" must start with one of: " + roots},
      {"autostartInitialized", true, kInvalidParams, "config path \"autostartInitialized\" must start with one of: " + roots},
      {"layout", R"(  {"position": "top"})", kInvalidParams,
       "value for \"layout\" arrived as a JSON-encoded string; pass the JSON object/array itself, not its string form"},
      {"layout..position", "top", kInvalidParams, "config path \"layout..position\" contains an empty segment"},
      {"layout.position.x", 1, kInvalidParams, "\"x\" in \"layout.position.x\" is not an object"},
      {"layout.foo.bar", 1, kInvalidParams, "no value at \"foo\" in config path \"layout.foo.bar\""},
      {"layout.position", "left", kInvalidParams, "value for \"layout.position\" was rejected: ..."},
      {"layout.margin", 65, kInvalidParams, "value for \"layout.margin\" was rejected: layout.margin must be between 0 and 64"},
      {"theme", "Nord", kInvalidParams,
       "value for \"theme\" was rejected: theme must be a non-empty file stem containing only lowercase letters, digits or '-'"},
      {"theme", "nord", kInvalidParams,
       "theme \"nord\" is not installed; create it with theme_write/import or choose an installed theme"},
  };
  for (const Case& c : cases) {
    auto out = call("settings_set", json{{"path", c.path}, {"value", c.value}, {"extra", 1}});
    if (c.code == 0) {
      EXPECT_EQ(structured(out), (json{{"message", c.text}})) << c.path;
      continue;
    }
    auto e = failure(out);
    EXPECT_EQ(e.code, c.code) << c.path;
    // The ending "..." marks a row whose remaining text is not pinned down, so its three dots are
    // cut off and only the start is compared.
    if (c.text.ends_with("..."))
      EXPECT_TRUE(e.message.starts_with(c.text.substr(0, c.text.size() - 3))) << e.message;
    else
      EXPECT_EQ(e.message, c.text);
  }
  // Checked after all rows, so this also shows that no refused row undid a value: the position is
  // still "top" after the attempt with "left".
  const auto now = config_->current_config();
  EXPECT_EQ(now.layout.position, config::BarPosition::top);
  EXPECT_EQ(now.mcp.port, 7801);
  // The second write under hello added a member beside city instead of replacing the object.
  EXPECT_EQ(now.plugins.at("hello"), (json{{"city", "Bonn"}, {"note", "[1, 2"}}));
  EXPECT_EQ(ok("settings_get", json{{"path", "plugins.hello.city"}})["value"], "Bonn");
  // A missing value is refused, although a null one was accepted for settingsWindow.x above:
  // absent and null are different inputs.
  for (json bad : {json::object(), json{{"path", "language"}}, json{{"value", 1}}, json{{"path", 1}, {"value", 1}}}) {
    auto e = error("settings_set", bad);
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << bad;
  }
}

TEST_F(BarTools, SettingsSetActivatesADropInThemeAndNamesTheSettingsItSkipped) {
  // Two settings a theme may not make and two it may. Both allowed ones differ from what the test
  // starts with or are checked by value, so their effect can be told apart from the refusal of the
  // others.
  write(data_dir() / "themes/dusk.json",
        R"({"settings": {"layout.monitor": {"id": "x", "label": "y"}, "shortcuts.pinned.0": {"url": "https://a.example"},
                         "zOrder": "bottom", "layout.position": "top"}})");
  // A token of the user's own is put in place first, because activating a theme is expected to
  // clear it and an empty map would prove nothing.
  ASSERT_TRUE(call("settings_set", json{{"path", "appearance.tokens"}, {"value", {{"--pv-accent", "#ff0000"}}}}));
  const std::string not_allowed =
      " is not allowed (themes may set: layout.* except layout.monitor, appearance.barChrome/tileChrome/shortcutAlign/"
      "pluginAlign/pluginAccent, effects.*, shortcuts.labels/iconSize/labelSize, zOrder, popups.position (tokens belong "
      "in the theme's top-level --pv-* map, never appearance.tokens))";
  // A theme that is not installed leaves the tokens alone.
  EXPECT_EQ(error("settings_set", json{{"path", "theme"}, {"value", "dawn"}}).code, kInvalidParams);
  EXPECT_EQ(config_->current_config().appearance.tokens.size(), 1u);
  // Settings that are not allowed do not stop the activation. Each is named in the success message
  // with the full rule text, joined by "; ".
  EXPECT_EQ(ok("settings_set", json{{"path", "theme"}, {"value", "dusk"}}),
            (json{{"message", "\"theme\" updated; skipped theme setting(s): theme setting \"layout.monitor\"" + not_allowed +
                                  "; theme setting \"shortcuts.pinned.0\"" + not_allowed}}));
  // The allowed settings end up in the configuration itself, next to the theme's name. The tokens
  // are cleared, and the skipped monitor and pinned shortcut leave no trace.
  const auto now = config_->current_config();
  EXPECT_EQ(now.theme, "dusk");
  EXPECT_TRUE(now.appearance.tokens.empty());
  EXPECT_EQ(now.z_order, config::ZOrder::bottom);
  EXPECT_EQ(now.layout.position, config::BarPosition::top);
  EXPECT_FALSE(now.layout.monitor.has_value());
  EXPECT_TRUE(now.shortcuts.pinned.empty());
  EXPECT_NE(read(config_file()).find("\"theme\": \"dusk\""), std::string::npos);
}

// The hub's latest samples, sorted by key bytes, also after their sampler stopped; on the wire
// each event and its payload keep the hub's order inside the tool's sorted frame.
TEST(ProviderSnapshot, LatestSamplesByKeyBytes) {
  // Clock, sources and runtime are declared before the hub and the server, so they are destroyed
  // after those handles. The clock is never moved, which lets the timestamp below be compared
  // exactly.
  runtime::ManualClock clock;
  providers::testing::FakeSources fakes;
  runtime::Runtime runtime{{2, 2}};
  auto hub = providers::ProviderHub::create(runtime, fakes.sources, clock);
  McpServer server = McpServer::create_with_routers("/nonexistent", nullptr, hub, {}, nullptr, capture::make_capture_channel(),
                                                    build_tool_router(), PromptRouter{});
  // Before anybody subscribes there are no samples, and that is an empty list and not an error.
  // The argument is ignored.
  EXPECT_EQ(structured(call_tool(server, "provider_snapshot", json{{"key", 1}})), (json{{"providers", json::array()}}));
  {
    // Three intervals for one kind give three keys. The 0 asks for the kind's usual interval and
    // shows up as memory:2000. The subscriptions end with this block, so everything read after it
    // comes from stopped samplers.
    auto slow = hub->subscribe(providers::ProviderKind::memory, 10000);
    auto usual = hub->subscribe(providers::ProviderKind::memory, 0);
    auto fast = hub->subscribe(providers::ProviderKind::memory, 250);
    // Samples arrive from the runtime's own threads, so the test waits until each subscription has
    // delivered one before letting them go.
    ASSERT_TRUE(providers::testing::eventually([&] { return hub->snapshot().size() == 3; }));
  }
  const json got = structured(call_tool(server, "provider_snapshot", std::nullopt))["providers"];
  ASSERT_EQ(got.size(), 3u);
  // Keys are compared as bytes and not as numbers: "10000" comes first because '1' sorts before
  // '2', then "2000" before "250" because '0' sorts before '5'.
  EXPECT_EQ(got[0]["key"], "memory:10000");
  EXPECT_EQ(got[1]["key"], "memory:2000");
  EXPECT_EQ(got[2]["key"], "memory:250");
  EXPECT_EQ(got[1], (json{{"key", "memory:2000"},
                          {"kind", "memory"},
                          {"data", {{"usedBytes", 750}, {"totalBytes", 1000}, {"usagePercent", 75.0},
                                    {"swapUsedBytes", 0}, {"swapTotalBytes", 0}}},
                          {"tsMs", 1'767'225'600'000u}}));

  // The raw answer is needed here, because parsing it into json would sort the members and hide
  // their order.
  const std::string text = answer_text_of(server, "provider_snapshot", json::object());
  const std::string event =
      R"({"key":"memory:2000","kind":"memory","data":{"usedBytes":750,"totalBytes":1000,"usagePercent":75.0,)"
      R"("swapUsedBytes":0,"swapTotalBytes":0},"tsMs":1767225600000})";
  const auto content = text.find(R"({"content":[{"text":"{\"providers\":[{\"key\":\"memory:10000\",\"kind\":)");
  // From here on this local hides the helper function of the same name.
  const auto structured = text.find(R"(],"isError":false,"structuredContent":{"providers":[{"key":"memory:10000","kind":)");
  EXPECT_EQ(content, 0u) << text;
  EXPECT_NE(structured, std::string::npos) << text;
  // In the text item the event is JSON inside a JSON string, so it has to be searched in its
  // escaped form. The escaping adds a quote at each end, and since the event stands in the middle
  // of a longer string, substr drops both.
  std::string quoted;
  plivor::json::append_escaped(quoted, event);
  EXPECT_NE(text.find(quoted.substr(1, quoted.size() - 2)), std::string::npos) << text;  // in the text item
  // Searching from the start of the structured content keeps the text item out of this check.
  EXPECT_NE(text.find(event, structured), std::string::npos) << text;                  // in the structured content
}

}  // namespace
}  // namespace plivor::mcp
