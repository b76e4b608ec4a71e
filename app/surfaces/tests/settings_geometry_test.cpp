// The settings window's geometry: saved in logical pixels through the configuration's write
// path when the window closes, once it is still after a move, or the program exits, and not
// written when nothing changed.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/settings.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "core/config/config_store.hpp"
#include "core/files/read_file.hpp"
#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::surfaces {
namespace {

// Runs the settings window against a real configuration store in a temporary directory. The
// directory is declared first and so removed last, after the watcher and the manager that depend
// on it.
struct SettingsGeometry : ::testing::Test {
  files::TempDir home{"plivor-settings-geometry"};
  std::shared_ptr<config::ConfigWatcher> config = *config::ConfigWatcher::spawn(home.path() / ".plivor");
  // Subscribed before any test saves, so each published change can be counted.
  config::ConfigChannel::Receiver changes = config->subscribe();
  testing::FakeFramework fw;
  std::shared_ptr<SurfaceManager> manager = std::make_shared<SurfaceManager>(
      "t", std::nullopt, fw, [this] { return config->current_config(); }, SurfaceHooks{.config = config});

  SettingsGeometry() {
    fw.monitors = {testing::monitor("m", {0, 0, 3840, 2160}, 1.0, true)};
    EXPECT_TRUE(initialize_monitor_selection(*manager));
    WindowSpec settings;
    settings.label = "settings";
    EXPECT_TRUE(fw.build_window(settings));
  }
  // Acts as the user moving and resizing the window, in physical pixels. The scale belongs to the
  // framework, not to the window.
  void place(Point p, std::uint32_t w, std::uint32_t h, double scale, bool visible = true) {
    auto& window = fw.windows.at("settings");
    window.position = p;
    window.width = w;
    window.height = h;
    window.visible = visible;
    fw.scale = scale;
  }
  // A file that cannot be read gives an empty string.
  std::string file() const { return files::read_file(config::config_file_path(home.path() / ".plivor")).value_or(""); }
  // Empties the channel and so counts only the changes since the last call.
  std::size_t published() {
    std::size_t n = 0;
    while (changes.try_recv()) ++n;
    return n;
  }
};

TEST_F(SettingsGeometry, SavesLogicalPixelsAtLeastTheMinimumAndOnlyWhenChanged) {
  struct Case {
    Point position;
    std::uint32_t w, h;
    double scale;
    config::SettingsWindowConfig saved;
  };
  // Physical values divided by the scale: 1500 / 1.5 = 1000 and 300 / 1.5 = 200. In the second row
  // 700 / 1.25 = 560 and 400 are raised to the minimum of 640 x 480. In the third -301 / 2 =
  // -150.5 becomes -151 and 1.5 becomes 2.
  const Case cases[] = {
      {{300, 150}, 1500, 900, 1.5, {1000, 600, 200, 100}},
      {{0, 0}, 700, 500, 1.25, {640, 480, 0, 0}},
      {{-301, 3}, 1921, 1081, 2.0, {961, 541, -151, 2}},  // halves away from zero
  };
  for (const auto& c : cases) {
    place(c.position, c.w, c.h, c.scale);
    ASSERT_TRUE(save_settings_window_geometry(*manager));
    EXPECT_EQ(config->current_config().settings_window, c.saved) << c.w << "x" << c.h;
    EXPECT_EQ(published(), 1u);
  }
  const std::string before = file();
  // The window is still where the last row put it, so this save finds equal values and publishes
  // nothing.
  ASSERT_TRUE(save_settings_window_geometry(*manager));
  EXPECT_EQ(file(), before) << "an equal save leaves the file as it was";
  EXPECT_EQ(published(), 0u);
}

TEST_F(SettingsGeometry, AnUnreadableGeometryWritesNothing) {
  place({300, 150}, 1500, 900, 1.5);
  // The three reads a save depends on, each with its own message. One failed read is enough to
  // give up the whole save, so no half-updated geometry is stored.
  const std::pair<std::string, std::string> cases[] = {
      {"scale", "failed to read the settings window scale factor: no scale for `settings`"},
      {"inner_size", "failed to read the settings window size: inner_size failed"},
      {"position", "failed to read the settings window position: position failed"},
  };
  const std::string before = file();
  for (const auto& [failing, text] : cases) {
    fw.failing = {failing};
    auto saved = save_settings_window_geometry(*manager);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().full_text(), text);
  }
  EXPECT_EQ(file(), before);
  EXPECT_EQ(published(), 0u);
}

TEST_F(SettingsGeometry, CloseAndExitSaveOnlyAVisibleWindow) {
  // The window is hidden but has a geometry that differs from the stored one, so a save would show
  // in the configuration.
  place({300, 150}, 1500, 900, 1.5, false);
  save_settings_geometry_on_exit(*manager);
  ASSERT_TRUE(manager->close_surface(SurfaceKind::settings));
  // A default value here means that nothing has been saved yet.
  EXPECT_EQ(config->current_config().settings_window, config::SettingsWindowConfig{});
  place({300, 150}, 1500, 900, 1.5);
  ASSERT_TRUE(manager->close_surface(SurfaceKind::settings));
  EXPECT_EQ(config->current_config().settings_window, (config::SettingsWindowConfig{1000, 600, 200, 100}));
  EXPECT_FALSE(fw.windows.at("settings").visible);
  place({600, 300}, 1500, 900, 1.5);
  save_settings_geometry_on_exit(*manager);
  // 600 / 1.5 = 400 and 300 / 1.5 = 200: the exit stores the new position while the window is
  // still open.
  EXPECT_EQ(config->current_config().settings_window, (config::SettingsWindowConfig{1000, 600, 400, 200}));
  // A failed save is only logged: the window still closes, the exit goes on.
  logging::ScopedCapture capture;
  fw.failing = {"position"};
  save_settings_geometry_on_exit(*manager);
  EXPECT_EQ(capture.find("plivor::surfaces::settings",
                         "settings window geometry was not saved on exit; it opens centered next time").size(), 1u);
  // The position still cannot be read, yet closing reports success and hides the window. Its
  // message goes to another log target than the one on exit.
  ASSERT_TRUE(manager->close_surface(SurfaceKind::settings));
  EXPECT_EQ(capture.find("plivor::surfaces", "settings window geometry was not saved; it opens centered next time").size(), 1u);
  EXPECT_FALSE(fw.windows.at("settings").visible);
}

// Only the wait of the last move saves: an earlier one finds a later move and leaves it to that.
TEST_F(SettingsGeometry, AMoveIsSavedOnceTheWindowIsStill) {
  place({300, 150}, 1500, 900, 1.5);
  (void)manager->with_state([](SurfaceState& s) { s.settings_moves = 2; });
  // Runs one wait to its end on a context of its own. The future is ready once run() returns, and
  // get() rethrows what the coroutine may have thrown.
  const auto wait = [this](std::uint64_t moves) {
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(io, save_settings_geometry_when_still(manager, moves), boost::asio::use_future);
    io.run();
    done.get();
  };
  // The state already counts two moves, so a wait started for the first does not save.
  wait(1);
  EXPECT_EQ(config->current_config().settings_window, config::SettingsWindowConfig{});
  wait(2);
  EXPECT_EQ(config->current_config().settings_window, (config::SettingsWindowConfig{1000, 600, 200, 100}));
  // A window hidden meanwhile had its geometry saved when it closed.
  place({600, 300}, 1500, 900, 1.5, false);
  // The count matches this time, but the window is hidden, so 200, 100 stays and the new 400, 200
  // is not stored.
  wait(2);
  EXPECT_EQ(config->current_config().settings_window, (config::SettingsWindowConfig{1000, 600, 200, 100}));
}

}  // namespace
}  // namespace plivor::app::surfaces
