/*
 * Drives the bound commands through a dispatcher: UI logging, the UI state snapshot, small fixed
 * replies and the plugin registry. The state registry and the tests share the same AppState and
 * MemoryProbe, so a field changed between two calls shows in the next answer. The data directory
 * lies in a temporary folder, where the plugin log files are then looked up.
 */
#include "app/commands/own_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"
#include "app/commands/tests/call_now.hpp"

namespace plivor::app::commands {
namespace {

using nlohmann::json;

struct OwnCommands : ::testing::Test {
  files::TempDir home{"plivor-commands"};
  std::shared_ptr<AppState> app = std::make_shared<AppState>();
  std::shared_ptr<MemoryProbe> probe = std::make_shared<MemoryProbe>();
  host::StateRegistry state;
  Dispatcher dispatcher{{}};

  OwnCommands() {
    // Names the folder without creating it or writing a configuration, so the tests begin with
    // nothing on disk.
    app->data_dir = home.path() / ".plivor";
    state.manage(app);
    state.manage(probe);
    bind_own_commands(dispatcher);
  }

  CommandResult call(std::string command, json args = json::object()) {
    return commands::testing::call_now(dispatcher, state, "bar", std::move(command), std::move(args));
  }

  // A file that cannot be opened reads as an empty string, so a missing log fails the caller's
  // search instead of stopping the test here.
  std::string plugin_log(const std::string& id) {
    std::ifstream in(app->data_dir / "logs" / ("plugin-" + id + ".log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Matching is exact: "warning", "Error" and the empty string are not known levels and are logged
// as info. Eight calls give seven events, because the program filter drops the debug one.
TEST_F(OwnCommands, UiLogLevelsUnderTheProgramFilter) {
  logging::ScopedCapture capture(logging::Filter::defaults());
  for (std::string level : {"error", "warn", "warning", "Error", "", "info", "debug"})
    EXPECT_EQ(*call("ui_log", {{"level", level}, {"message", "line " + level}, {"pluginId", nullptr}}), nullptr);
  EXPECT_TRUE(call("ui_log", {{"level", "info"}, {"message", "with fields"}, {"fields", "text"}}));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 7u);  // debug is below the filter
  const logging::Level expected[] = {logging::Level::error, logging::Level::warn, logging::Level::info,
                                     logging::Level::info,  logging::Level::info, logging::Level::info};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(events[i].level, expected[i]) << events[i].message;
    EXPECT_EQ(events[i].target, "plivor::shell");
    // `fields` is logged as JSON text, so a call without the argument yields the word null.
    EXPECT_EQ(*events[i].field("fields"), "null");
  }
  // A string keeps its JSON quotes for the same reason.
  EXPECT_EQ(*events[6].field("fields"), "\"text\"");
}

TEST_F(OwnCommands, PluginLinesGoOnlyToThePluginLog) {
  // No filter is given here, so the debug line would be captured if it also went to the shell
  // target.
  logging::ScopedCapture capture;
  EXPECT_EQ(*call("ui_log", {{"level", "debug"}, {"message", "drawn"}, {"pluginId", "clock"}, {"fields", {{"n", 1}}}}),
            nullptr);
  EXPECT_TRUE(capture.find("plivor::shell", "drawn").empty());
  const std::string written = plugin_log("clock");
  EXPECT_NE(written.find("\"level\":\"debug\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"source\":\"shell\""), std::string::npos) << written;
  // An id that fails validation is not an error for the caller: the answer is still null, no log
  // file appears, and the refusal is logged once per call, three in total.
  for (std::string bad : {"Clock", "", "../x"}) {
    EXPECT_EQ(*call("ui_log", {{"level", "info"}, {"message", "m"}, {"pluginId", bad}}), nullptr);
    EXPECT_FALSE(std::filesystem::exists(app->data_dir / "logs" / ("plugin-" + bad + ".log")));
  }
  EXPECT_EQ(capture.find("plivor_core::plugins::logfile", "refusing to log for an invalid plugin id").size(), 3u);
}

// The answer is an ordered JSON object, and its key list is compared whole, so a key that is
// added, dropped or moved fails the test. memoryProbe is absent until the probe has a mode.
TEST_F(OwnCommands, TheSnapshotInItsOrderFromOneConfiguration) {
  auto snapshot = call("get_ui_state");
  ASSERT_TRUE(snapshot) << snapshot.error();
  std::vector<std::string> keys;
  for (const auto& [key, _] : snapshot->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"language", "layout", "zOrder", "pluginsHidden", "pluginsDeactivated", "effects",
                                            "shortcuts", "locale", "theme", "themeName", "appearance", "popups",
                                            "settingsWindow", "pluginOrder", "plugins", "dataRoot", "embedRoot",
                                            "legalRequired"}));
  EXPECT_EQ((*snapshot)["embedRoot"], "");
  EXPECT_EQ((*snapshot)["legalRequired"], true);
  EXPECT_EQ((*snapshot)["dataRoot"], (app->data_dir / "data").string());
  EXPECT_EQ((*snapshot)["locale"]["settings.title"], "Settings");
  // Nested objects keep their own order as well; a sorted layout need not begin with this key.
  EXPECT_EQ((*snapshot)["layout"].begin().key(), "monitor");
  // Changed through the shared pointers, without binding again. The next snapshot must read both
  // values afresh.
  probe->mode = diagnostics::Mode::no_dom;
  app->embed_root = "http://127.0.0.1:4100/AAAA/embed";
  snapshot = call("get_ui_state");
  EXPECT_EQ((*snapshot)["memoryProbe"], "no-dom");
  EXPECT_EQ((*snapshot)["embedRoot"], "http://127.0.0.1:4100/AAAA/embed");
}

TEST_F(OwnCommands, SmallReplies) {
  EXPECT_EQ(call("get_reservation_status")->dump(), "\"ready\"");
  // An argument the command does not know is ignored, not refused.
  EXPECT_EQ(call("request_reservation_access", {{"extra", 1}})->dump(), "\"ready\"");
  EXPECT_EQ(call("get_plugins")->dump(), "[]");
  EXPECT_EQ(call("take_plugin_ui")->dump(), "[]");
  // A write that succeeded gives no error text. A failed one gives the path followed by the
  // system's message for the error code.
  EXPECT_EQ(cannot_write_error({}, "/x"), std::nullopt);
  EXPECT_EQ(cannot_write_error(std::unexpected(std::make_error_code(std::errc::no_space_on_device)), "/tmp/p.deb"),
            "cannot write /tmp/p.deb: No space left on device");
  host::StateRegistry empty;
  std::optional<CommandResult> answer;
  // Built by hand because the fixture's `call` passes the filled registry. `answer` is captured by
  // reference and read right after invoke, so the reply has to arrive before invoke returns.
  host::Invocation inv{"get_ui_state", "bar", json::object(), false, &empty, [&](CommandResult r) { answer = std::move(r); }};
  ASSERT_TRUE(dispatcher.invoke(inv));
  EXPECT_EQ(answer->error(), "state not ready: `state` for command `get_ui_state`");  // an answer, never a crash
}

// The registry as the windows read it: keys in byte order, an absent icon or schema written null.
TEST_F(OwnCommands, PluginsFromTheRegistry) {
  plugins::PluginManifest bare;
  bare.id = "clock";
  bare.name = "Clock";
  plugins::PluginManifest full = bare;
  full.id = "weather";
  full.icon_data_url = "data:image/png;base64,AA==";
  full.settings_schema = json{{"type", "object"}, {"properties", json::object()}};
  full.tiles.push_back(plugins::PluginTileDef{});
  full.tiles.back().id = "now";
  full.tiles.back().name = "Now";
  // AppState holds a function, not a finished list. It captures the two manifests by reference, so
  // they must outlive the call below.
  app->plugin_registry = [&] {
    return nlohmann::ordered_json::array({plugin_registry_entry(bare), plugin_registry_entry(full)});
  };
  const auto answer = call("get_plugins");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)[0].dump(), R"({"iconDataUrl":null,"name":"Clock","pluginId":"clock","settingsSchema":null,"tiles":[]})");
  // The schema was written with "type" first. nlohmann::json keeps object keys sorted, so
  // "properties" comes out first.
  EXPECT_EQ((*answer)[1]["settingsSchema"].dump(), R"({"properties":{},"type":"object"})");
  EXPECT_EQ((*answer)[1]["iconDataUrl"], "data:image/png;base64,AA==");
  EXPECT_EQ((*answer)[1]["tiles"][0]["id"], "now");
}

}  // namespace
}  // namespace plivor::app::commands
