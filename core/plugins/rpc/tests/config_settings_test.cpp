/*
 * Runs the settings store against a real config directory and checks both the value read back and
 * the JSON file on disk.
 */
#include "core/plugins/rpc/config_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace plivor::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(ConfigSettingsStore, ReplacesThePluginEntryThroughTheWatcher) {
  // The random suffix keeps concurrent or earlier runs from sharing a directory.
  const fs::path dir = fs::temp_directory_path() / ("plivor-settings-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  {
    // The inner scope destroys the store and the watcher before their directory is removed.
    auto watcher = config::ConfigWatcher::spawn(dir);
    ASSERT_TRUE(watcher.has_value()) << watcher.error().message();
    ConfigSettingsStore store(*watcher);
    EXPECT_EQ(store.plugin_settings("demo"), json::object());
    ASSERT_TRUE(store.set_plugin_settings("demo", json{{"a", 1}, {"b", {{"c", true}}}}));
    ASSERT_TRUE(store.set_plugin_settings("demo", json{{"b", 2}}));  // whole, not merged
    EXPECT_EQ(store.plugin_settings("demo"), (json{{"b", 2}}));
    const auto path = (*watcher)->config_dir() / "config.json";
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(json::parse(text.str())["plugins"]["demo"], (json{{"b", 2}}));
    const auto written = fs::last_write_time(path);
    ASSERT_TRUE(store.set_plugin_settings("demo", json{{"b", 2}}));  // nothing changes, nothing written
    // An equal value must still report success, yet leave the file's modification time as it was.
    EXPECT_EQ(fs::last_write_time(path), written);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace plivor::plugins
