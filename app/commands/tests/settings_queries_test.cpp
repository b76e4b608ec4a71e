/*
 * Tests the read-only queries behind the settings window: offered languages, system settings,
 * audio settings and themes, and also focusing the bar. AppState is shared with the registry, so a
 * field set by a test shows in the next answer. No configuration file is written, which makes the
 * expected values the defaults.
 */
#include "app/commands/settings_queries.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/own_commands.hpp"
#include "app/commands/tests/call_now.hpp"
#include "core/files/temp_dir.hpp"

namespace plivor::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct SettingsQueries : ::testing::Test {
  files::TempDir home{"plivor-queries"};
  std::shared_ptr<AppState> app = std::make_shared<AppState>();
  host::StateRegistry state;
  Dispatcher dispatcher{{}};

  SettingsQueries() {
    app->data_dir = home.path() / ".plivor";
    state.manage(app);
    state.manage(std::make_shared<MemoryProbe>());
    bind_own_commands(dispatcher);
  }
  CommandResult call(std::string command) {
    return commands::testing::call_now(dispatcher, state, "settings", std::move(command), json::object());
  }
};

// "de" and "en" are offered whatever the folder holds. Other names come from entries ending in
// exactly ".json", with that ending cut off, then sorted and without duplicates.
TEST_F(SettingsQueries, OffersTheLanguagesOfTheLocalesFolder) {
  const fs::path locales = app->data_dir / "locales";
  EXPECT_EQ(offered_languages(locales), (std::vector<std::string>{"de", "en"})) << "no folder";
  fs::create_directories(locales / "x.json");  // a folder counts
  // "pt.br.json" loses just its last extension and gives "pt.br", and "de.json" adds no second
  // "de". "FR.JSON" has the wrong case, ".json" has no name before the ending, "es.json.bak" ends
  // otherwise, and the last name is not valid UTF-8; none of these is offered.
  for (const char* name : {"fr.json", "FR.JSON", ".json", "pt.br.json", "readme.txt", "de.json", "json", "es.json.bak",
                           "\xff\xfe.json"})
    std::ofstream(locales / name) << "{}";
  EXPECT_EQ(offered_languages(locales), (std::vector<std::string>{"de", "en", "fr", "pt.br", "x"}));
  // A file in the folder's place lists nothing.
  fs::remove_all(locales);
  std::ofstream(locales) << "";
  EXPECT_EQ(offered_languages(locales), (std::vector<std::string>{"de", "en"}));
}

// Whole texts are compared, so the order of the keys counts as well as their values.
TEST_F(SettingsQueries, SystemSettingsInTheirOrder) {
  auto answer = call("get_system_settings");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"({"updateChannel":"app","languages":["de","en"],"mcp":{"enabled":true,"port":7627,"serving":false},"updatedFrom":null,"rendering":null})");
  app->updated_from = "1.4.0";
  EXPECT_EQ((*call("get_system_settings"))["updatedFrom"], "1.4.0");
  // `enabled` and `serving` are separate facts: the first was already true while nothing was being
  // served.
  app->mcp_serving = true;
  EXPECT_EQ((*call("get_system_settings"))["mcp"].dump(), R"({"enabled":true,"port":7627,"serving":true})");
  // `mode` is the configured value, while `startupMode` and `applied` come from the report. The
  // flag selects "software" when true.
  app->rendering = RenderingReport{config::RenderingMode::automatic, true};
  EXPECT_EQ((*call("get_system_settings"))["rendering"].dump(),
            R"({"mode":"auto","startupMode":"auto","applied":"software"})");
  // Only the report changes, so `mode` stays "auto" while `startupMode` becomes "native".
  app->rendering = RenderingReport{config::RenderingMode::native, false};
  EXPECT_EQ((*call("get_system_settings"))["rendering"].dump(),
            R"({"mode":"auto","startupMode":"native","applied":"native"})");
}

TEST_F(SettingsQueries, AudioThemesAndFocus) {
  auto audio = call("get_audio_settings");
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_EQ(audio->dump(), R"({"volume":100,"muted":false,"notificationSounds":true,"plugins":{}})");
  auto themes = call("list_themes");
  ASSERT_TRUE(themes) << themes.error();
  ASSERT_TRUE(themes->is_array());
  ASSERT_FALSE(themes->empty());
  // Counted instead of stopping at the first hit, so that a second active theme would fail. With
  // no configuration the one active theme is the bundled default.
  int active = 0;
  for (const auto& theme : *themes) {
    EXPECT_EQ(theme.begin().key(), "name");
    if (theme["active"].get<bool>()) {
      ++active;
      EXPECT_EQ(theme["name"], "default");
      EXPECT_EQ(theme["source"], "bundled");
    }
  }
  EXPECT_EQ(active, 1);
  // No windows here: nothing to focus.
  EXPECT_EQ(commands::testing::call_now(dispatcher, state, "bar", "focus_bar", json::object()).error(),
            "window `bar` is missing");
}

}  // namespace
}  // namespace plivor::app::commands
