/*
 * Gives each theme command test its own temporary home, with the data folder inside it, and a
 * dispatcher with the theme file commands bound. Commands go through call(), settings are changed
 * through the configuration owner stored in app, and sent events collect as text in a shared list.
 * Tests then compare answers, files and events.
 */
#pragma once
// Test fixture of the theme file commands: a data folder in a temporary HOME, its configuration
// owner, the commands bound, and the events they send.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/app_state.hpp"
#include "app/commands/tests/call_now.hpp"
#include "app/commands/theme_file_commands.hpp"
#include "core/config/config_update.hpp"
#include "core/files/temp_dir.hpp"
#include "core/theme_store/tests/theme_test_support.hpp"

namespace plivor::app::commands::testing {

struct ThemeCommands : ::testing::Test {
  files::TempDir home{"plivor-theme-commands"};
  std::shared_ptr<AppState> app = std::make_shared<AppState>();
  host::StateRegistry state;
  Dispatcher dispatcher{{}};
  std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();

  ThemeCommands() {
    app->data_dir = home.path() / ".plivor";
    auto watcher = config::ConfigWatcher::spawn(app->data_dir);
    EXPECT_TRUE(watcher.has_value());
    app->config = *watcher;
    // The lambda keeps its own shared pointer to the list, so it does not depend on the fixture's
    // lifetime. An event is stored as its name, a blank and the theme name, as in "theme-changed
    // mine".
    app->emit = [events = events](std::string_view event, const nlohmann::ordered_json& payload) {
      events->push_back(std::string(event) + " " + payload.value("themeName", std::string()));
    };
    state.manage(app);
    bind_theme_file_commands(dispatcher);
  }
  CommandResult call(std::string command, nlohmann::json args = nlohmann::json::object()) {
    return call_now(dispatcher, state, "settings", std::move(command), std::move(args));
  }
  // ASSERT here ends only this helper: the test is marked failed, but its next line still runs.
  void set(std::string_view path, nlohmann::json value) {
    auto written = config::update_config_value(*app->config, app->data_dir, path, std::move(value));
    ASSERT_TRUE(written.has_value()) << written.error();
  }
  std::string theme() const { return app->current_config().theme; }
  std::filesystem::path dropin(std::string_view name) const {
    return app->data_dir / "themes" / (std::string(name) + ".json");
  }
  // The names of a theme list answer, the active one marked with '*'.
  static std::vector<std::string> names(const CommandResult& list) {
    std::vector<std::string> out;
    // A failed answer becomes a single entry, so a test comparing names fails with the message
    // instead of reading a value that is not there.
    if (!list) return {"error: " + list.error()};
    for (const auto& info : *list) out.push_back(info.at("name").get<std::string>() + (info.at("active").get<bool>() ? "*" : ""));
    return out;
  }
  static std::string error_of(const CommandResult& answer) { return answer ? "no error: " + answer->dump() : answer.error(); }
};

}  // namespace plivor::app::commands::testing
