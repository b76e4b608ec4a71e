/*
 * Drives `update_config` through the dispatcher against a configuration kept in a temporary
 * folder. After a call the tests compare up to four things: the answer, the text of config.json,
 * the live configuration and the changes broadcast to receivers. The fixture starts a watcher,
 * puts it into the AppState that the registry hands to the command, and binds the handlers. A test
 * that looks at the broadcast subscribes before its first call, since a receiver is needed to see
 * the changes.
 */
#include "app/commands/config_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/commands/app_state.hpp"
#include "app/commands/tests/call_now.hpp"
#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The whole file as raw bytes, so that two reads can be compared exactly. A file that can't be
// opened gives an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct UpdateConfig : ::testing::Test {
  // Declared first and so destroyed last: the folder is still there while the watcher and the
  // registry go away.
  files::TempDir home{"plivor-update-config"};
  std::shared_ptr<AppState> app = std::make_shared<AppState>();
  host::StateRegistry state;
  Dispatcher dispatcher{{}};
  fs::path file;

  // The watcher has to leave a config.json behind when it starts: the first test reads the file's
  // write time at once, and that throws when there is no file.
  UpdateConfig() {
    app->data_dir = home.path() / ".plivor";
    auto watcher = config::ConfigWatcher::spawn(app->data_dir);
    EXPECT_TRUE(watcher.has_value());
    app->config = *watcher;
    file = app->data_dir / "config.json";
    state.manage(app);
    bind_config_commands(dispatcher);
  }
  CommandResult set(std::string path, json value) {
    return commands::testing::call_now(dispatcher, state, "settings", "update_config", {{"path", path}, {"value", std::move(value)}});
  }
  // The changes published since the last call.
  static std::vector<config::ConfigChange> drain(config::ConfigChannel::Receiver& rx) {
    // Takes what is ready and doesn't wait. That is enough because the command has published its
    // change by the time `set` returns.
    std::vector<config::ConfigChange> out;
    for (auto next = rx.try_recv(); next; next = rx.try_recv()) out.push_back(std::move(*next));
    return out;
  }
};

// What must not touch the file, the live configuration or the broadcast.
TEST_F(UpdateConfig, RefusedAndEqualValuesChangeNothing) {
  auto rx = app->config->subscribe();
  const std::string bytes = read(file);
  // The write time shows a save that wrote the same bytes again, which comparing the text would
  // miss.
  const auto written = fs::last_write_time(file);
  const struct {
    const char* path;
    json value;
    std::optional<std::string> error;  // none: answered null; "*": any path error
  } cases[] = {
      {"layout.margin", 100, "config contains an invalid value: layout.margin must be between 0 and 64"},
      {"layout.margin", 10, std::nullopt},  // the current value
      {"theme", "no-such-theme",
       "theme \"no-such-theme\" is not installed; create it with theme_write/import or choose an installed theme"},
      {"nothing.here", 1, "*"},
  };
  // The checks run after each case and name its path, so a case that does write can be told from
  // the ones after it.
  for (const auto& c : cases) {
    auto answer = set(c.path, c.value);
    if (c.error) {
      ASSERT_FALSE(answer) << c.path;
      if (*c.error != "*") {
        EXPECT_EQ(answer.error(), *c.error);
      }
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(answer->is_null());
    }
    EXPECT_EQ(read(file), bytes) << c.path;
    EXPECT_EQ(fs::last_write_time(file), written) << c.path;
    EXPECT_TRUE(drain(rx).empty()) << c.path;
  }
  EXPECT_EQ(app->config->current_config().layout.margin, 10u);
  EXPECT_TRUE(app->config->current_config().appearance.tokens.empty());
}

TEST_F(UpdateConfig, ChangesAreSavedAndPublishedInTheirOrder) {
  auto rx = app->config->subscribe();
  ASSERT_TRUE(set("layout.position", "top"));
  ASSERT_TRUE(set("pluginOrder", json::array({"b", "a"})));
  // Both changes are drained together, so their order in the channel shows: the first has the bar
  // at the top and still no plugin order, the second has both.
  const auto changes = drain(rx);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].current.layout.position, config::BarPosition::top);
  EXPECT_TRUE(changes[0].current.plugin_order.empty());
  // The second started from what the first made live.
  EXPECT_EQ(changes[1].previous.layout.position, config::BarPosition::top);
  EXPECT_EQ(changes[1].current.plugin_order, (std::vector<std::string>{"b", "a"}));
  const std::string saved = read(file);
  EXPECT_NE(saved.find("\"position\": \"top\""), std::string::npos);
  // The file is indented by two spaces a level, so entries of a list directly under the root stand
  // four spaces in.
  EXPECT_NE(saved.find("\"b\",\n    \"a\""), std::string::npos) << saved;
  // An installed theme: one change with the theme, its settings and the tokens emptied together.
  ASSERT_TRUE(set("appearance.tokens", {{"--pv-accent", "#123456"}}));
  // Also empties the receiver, so that the next drain holds nothing but the theme change.
  ASSERT_EQ(drain(rx).size(), 1u);
  ASSERT_TRUE(set("theme", "paper"));
  const auto theme = drain(rx);
  ASSERT_EQ(theme.size(), 1u);
  EXPECT_EQ(theme[0].current.theme, "paper");
  EXPECT_TRUE(theme[0].current.appearance.tokens.empty());
  // The token was still set just before, so it was the theme change itself that emptied the
  // tokens.
  EXPECT_FALSE(theme[0].previous.appearance.tokens.empty());
}

TEST_F(UpdateConfig, WithoutReceiversTheChangeIsStillSavedAndLive) {
  // Nobody subscribes in this test. A broadcast that reaches no one is logged once and is not an
  // error for the caller.
  logging::ScopedCapture capture;
  auto answer = set("zOrder", "bottom");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(app->config->current_config().z_order, config::ZOrder::bottom);
  EXPECT_NE(read(file).find("\"zOrder\": \"bottom\""), std::string::npos);
  EXPECT_EQ(capture.find("plivor_core::config::watcher", "applied config change had no subscribers").size(), 1u);
}

TEST_F(UpdateConfig, AnUnwritableFileKeepsTheLiveConfiguration) {
  auto rx = app->config->subscribe();
  // A non-empty folder where config.json is renamed to: the rename fails (tests run as root).
  fs::remove(file);
  // `file` itself becomes a folder here. File permissions would not do, as they don't hold back
  // root.
  fs::create_directories(file / "held");
  auto answer = set("layout.position", "top");
  ASSERT_FALSE(answer);
  // Only the start of the text is compared; the reason that follows it is left open.
  EXPECT_TRUE(answer.error().starts_with("failed to access config path " + file.string())) << answer.error();
  // Still the value from before the call: a change that can't be saved is neither made live nor
  // published.
  EXPECT_EQ(app->config->current_config().layout.position, config::BarPosition::bottom);
  EXPECT_TRUE(drain(rx).empty());
}

TEST_F(UpdateConfig, ArgumentsAndStateAreChecked) {
  auto missing = commands::testing::call_now(dispatcher, state, "settings", "update_config", {{"path", "zOrder"}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("value"), std::string::npos) << missing.error();
  // A value sent as JSON text is refused by the setter, not parsed.
  auto encoded = set("pluginOrder", "[\"a\"]");
  ASSERT_FALSE(encoded);
  // The registry shares this AppState, so the next call finds no watcher and has to answer with an
  // error instead of using it.
  app->config.reset();
  auto unloaded = set("zOrder", "bottom");
  ASSERT_FALSE(unloaded);
  EXPECT_EQ(unloaded.error(), "the configuration is not loaded; restart plivor");
}

}  // namespace
}  // namespace plivor::app::commands
