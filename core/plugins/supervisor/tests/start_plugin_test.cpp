#include "core/plugins/supervisor/start_plugin.hpp"

#include <gtest/gtest.h>

#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> started_in_order(const logging::ScopedCapture& capture) {
  std::vector<std::string> ids;
  for (const auto& e : capture.find("plivor_core::plugins::supervisor", "starting plugin"))
    ids.push_back(e.field("plugin")->get<std::string>());
  return ids;
}

TEST_F(SupervisorTest, TheScanStartsInNameOrderAndRefusesWhatItMust) {
  add_plugin("beta", "beta");
  add_plugin("Zeta", "zeta");
  add_plugin("alpha", "alpha");
  add_plugin("weather", "beta");  // a second folder for a registered id
  write_text(plugins_dir() / "broken" / "plivor.json", "{");
  add_plugin("sleepy", "sleepy");
  write_text(plugins_dir() / "noentry" / "plivor.json", manifest_text("noentry", {"main"}, "python"));
  add_plugin("g", "gamma");
  write_text(plugins_dir() / "gamma" / "plivor.json", "[]");  // refused under a label that is a registered id
  fs::create_directories(plugins_dir() / "empty");             // no manifest: not a plugin folder
  write_text(plugins_dir() / "stray.txt", "x");
  write_config({{"pluginsDeactivated", {"sleepy", "noentry"}}});
  start();

  EXPECT_EQ(started_in_order(capture_), (std::vector<std::string>{"zeta", "alpha", "beta", "gamma"}));
  ASSERT_TRUE(status_is("beta", PluginStatus::running));
  ASSERT_TRUE(status_is("weather", PluginStatus::failed));
  EXPECT_EQ(status_of("weather")->error,
            "duplicate plugin id \"beta\": already provided by " + (plugins_dir() / "beta").string());
  ASSERT_TRUE(status_is("broken", PluginStatus::failed));
  EXPECT_TRUE(status_of("broken")->error->starts_with((plugins_dir() / "broken" / "plivor.json").string() +
                                                      " is not a valid manifest: "))
      << *status_of("broken")->error;
  ASSERT_TRUE(status_is("sleepy", PluginStatus::deactivated));
  EXPECT_TRUE(deactivated("sleepy"));
  EXPECT_FALSE(registered("sleepy"));
  EXPECT_EQ(stand_in_.launches("sleepy"), 0);
  // The entry check comes before the deactivation.
  ASSERT_TRUE(status_is("noentry", PluginStatus::failed));
  EXPECT_EQ(status_of("noentry")->error,
            "entry file \"plugin.py\" does not exist in the plugin folder \u2014 write it with "
            "plugin_write_file(path=\"plugin.py\") first, then plivor.json LAST");
  EXPECT_FALSE(deactivated("noentry"));
  ASSERT_TRUE(status_is("gamma", PluginStatus::running));
  EXPECT_EQ(lines("gamma"), (std::vector<std::string>{"added", "starting", "running"}));

  EXPECT_EQ(capture_.find("plivor_core::plugins::supervisor", "plugin rejected").size(), 1u);
  EXPECT_EQ(capture_.find("plivor_core::plugins::supervisor", "plugin manifest rejected").size(), 2u);
  EXPECT_EQ(capture_.find("plivor_core::plugins::supervisor", "plugin not started").size(), 1u);
  EXPECT_EQ(capture_.find("plivor_core::plugins::activation", "plugin is deactivated; not starting it").size(), 1u);
  EXPECT_EQ(stand_in_.launches("beta"), 1);
}

// A stray copy of a deactivated plugin's folder is refused under its own folder's name: the
// plugin stays deactivated with its own folder, which an activation starts.
TEST_F(SupervisorTest, AStrayCopyOfADeactivatedPluginsFolderLeavesItsRecordAlone) {
  add_plugin("sleepy", "sleepy");
  write_config({{"pluginsDeactivated", {"sleepy"}}});
  start();
  ASSERT_TRUE(status_is("sleepy", PluginStatus::deactivated));
  const auto seen = lines("sleepy");

  add_plugin("copy", "sleepy");
  start_plugin_folder(state(), plugins_dir() / "copy");
  ASSERT_TRUE(status_is("copy", PluginStatus::failed));
  EXPECT_EQ(status_of("copy")->error,
            "duplicate plugin id \"sleepy\": already provided by " + (plugins_dir() / "sleepy").string());
  EXPECT_EQ(lines("sleepy"), seen);
  {
    std::lock_guard lock(state().deactivated_mutex);
    EXPECT_EQ(state().deactivated.at("sleepy").folder, plugins_dir() / "sleepy");
  }

  write_config(nlohmann::json::object());
  ASSERT_TRUE(status_is("sleepy", PluginStatus::running));
  std::lock_guard lock(state().registry_mutex);
  EXPECT_EQ(state().registry.at("sleepy").folder, plugins_dir() / "sleepy");
}

TEST_F(SupervisorTest, ManifestDiagnosticsAreReportedOncePerText) {
  nlohmann::json manifest = nlohmann::json::parse(manifest_text("noisy"));
  manifest["tiles"][0]["hasFlyout"] = "yes";
  write_text(plugins_dir() / "noisy" / "plivor.json", manifest.dump());
  start();
  ASSERT_TRUE(status_is("noisy", PluginStatus::running));
  auto reports = capture_.find("plivor_core::plugins::logfile", "plugin input adjusted");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(*reports[0].field("message"),
            "plivor.json kept the plugin usable after ignoring: tiles[0] (\"main\").hasFlyout was ignored; use true or false. Use "
            "plugin_guide and its manifest schema for supported fields and values.");
  EXPECT_NE(read_text(data_dir() / "logs" / "plugin-noisy.log").find("hasFlyout was ignored"), std::string::npos);

  capture_.clear();
  start_plugin_folder(state(), plugins_dir() / "noisy");  // the same folder again: nothing new
  EXPECT_TRUE(capture_.find("plivor_core::plugins::logfile", "plugin input adjusted").empty());
}

TEST(MalformedInputLog, TheManifestReportSharesTheCapWithProtocolTexts) {
  std::vector<std::string> written;
  MalformedInputLog log("/nowhere", [&](const fs::path&, std::string_view, std::string_view text) {
    written.emplace_back(text);
  });
  for (int i = 0; i < 127; ++i) log.report("p", "protocol " + std::to_string(i));
  log.report_manifest("p", {"first", "first", "second", "third"});
  ASSERT_EQ(written.size(), 128u);
  EXPECT_TRUE(written.back().starts_with("plivor.json kept the plugin usable after ignoring: first. Use plugin_guide"))
      << written.back();
  EXPECT_TRUE(written.back().ends_with(" more than 128 distinct malformed-input diagnostics were produced; further "
                                       "diagnostics are suppressed for this plugin until plivor restarts. Fix the "
                                       "plugin's input loop using plugin_guide."));
  log.report_manifest("p", {"fourth"});
  EXPECT_EQ(written.size(), 128u);
  log.forget("p");
  log.report_manifest("p", {"second"});
  EXPECT_EQ(written.size(), 129u);
}

TEST(FolderPaths, LabelsAndComparisons) {
  EXPECT_EQ(folder_label("/d/plugins/weather"), "weather");
  EXPECT_EQ(folder_label("/"), "/");
  EXPECT_EQ(folder_label(fs::path("/d/plugins/bad\xff")), "bad\xEF\xBF\xBD");
  EXPECT_TRUE(same_folder_path("/d/plugins/clock", "/d//plugins/./clock"));
  EXPECT_TRUE(same_folder_path("/d/plugins/clock", "\\d\\plugins\\clock"));
  EXPECT_FALSE(same_folder_path("/d/plugins/clock", "/d/plugins/Clock"));
}

}  // namespace
}  // namespace plivor::plugins::testing
