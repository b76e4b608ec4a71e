/*
 * Checks which plugin folders a start accepts, which it refuses, and under what name and error
 * each refusal is listed. The tests write folders and a config, start the supervisor through the
 * shared fixture, then compare statuses, log entries and the shared registry. Some go on to add or
 * delete folders while it runs, so they wait for a status before relying on it. Two plain tests at
 * the end cover the cap on malformed-input reports and the comparison of folder paths.
 */
#include "core/plugins/supervisor/start_plugin.hpp"

#include <map>

#include <gtest/gtest.h>

#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

namespace fs = std::filesystem;

// Returns plugin ids, not folder names, in the order the log entries were captured; refused and
// deactivated folders leave no such entry and so do not show up.
std::vector<std::string> started_in_order(const logging::ScopedCapture& capture) {
  std::vector<std::string> ids;
  for (const auto& e : capture.find("plivor_core::plugins::supervisor", "starting plugin"))
    ids.push_back(e.field("plugin")->get<std::string>());
  return ids;
}

// The scan starts folders in name order, except that of folders declaring one id the one named
// after it is the plugin, however the others sort; where none is, none is the plugin.
TEST_F(SupervisorTest, TheScanStartsInNameOrderAndRefusesWhatItMust) {
  // The first argument is the folder and the second the declared id; most cases below turn on the
  // two being different.
  add_plugin("beta", "beta");
  // A folder that is the sole one to declare its id need not be named after it. The capital also
  // fixes the order: "Z" sorts before the lower-case letters, so zeta starts first.
  add_plugin("Zeta", "zeta");
  add_plugin("alpha", "alpha");
  add_plugin("weather", "beta");  // a second folder for a registered id
  // This copy and the next sort on the far side of "alpha", so taking the first folder found would
  // pick the wrong one.
  add_plugin("aaa-alpha", "alpha");  // a copy whose name sorts first
  add_plugin("0-alpha", "alpha");
  add_plugin("one", "omega");  // two folders, neither named after their id
  add_plugin("two", "omega");
  write_text(plugins_dir() / "broken" / "plivor.json", "{");
  add_plugin("sleepy", "sleepy");
  // Has no entry file and is deactivated below as well, to show which of the two checks decides.
  write_text(plugins_dir() / "noentry" / "plivor.json", manifest_text("noentry", {"main"}, "python"));
  // Registers gamma from folder "g", while the folder really called "gamma" has a bad manifest.
  // The refusal's label then equals a live plugin's id and must not overwrite its status.
  add_plugin("g", "gamma");
  write_text(plugins_dir() / "gamma" / "plivor.json", "[]");  // refused under a label that is a registered id
  fs::create_directories(plugins_dir() / "empty");             // no manifest: not a plugin folder
  write_text(plugins_dir() / "stray.txt", "x");
  write_config({{"pluginsDeactivated", {"sleepy", "noentry"}}});
  start();

  // The order is that of the folders Zeta, alpha, beta and g; gamma stands last because of "g",
  // not because of its id.
  EXPECT_EQ(started_in_order(capture_), (std::vector<std::string>{"zeta", "alpha", "beta", "gamma"}));
  ASSERT_TRUE(status_is("beta", PluginStatus::running));
  ASSERT_TRUE(status_is("weather", PluginStatus::failed));
  // A duplicate is listed under its folder name, since the id's own status belongs to the plugin
  // that holds it.
  EXPECT_EQ(status_of("weather")->error,
            "duplicate plugin id \"beta\": already provided by " + (plugins_dir() / "beta").string());
  ASSERT_TRUE(status_is("broken", PluginStatus::failed));
  EXPECT_TRUE(status_of("broken")->error->starts_with((plugins_dir() / "broken" / "plivor.json").string() +
                                                      " is not a valid manifest: "))
      << *status_of("broken")->error;
  ASSERT_TRUE(status_is("sleepy", PluginStatus::deactivated));
  EXPECT_TRUE(deactivated("sleepy"));
  EXPECT_FALSE(registered("sleepy"));
  // Deactivated means no process was launched at all, not launched and then stopped.
  EXPECT_EQ(stand_in_.launches("sleepy"), 0);
  // The entry check comes before the deactivation.
  ASSERT_TRUE(status_is("noentry", PluginStatus::failed));
  EXPECT_EQ(status_of("noentry")->error,
            "entry file \"plugin.py\" does not exist in the plugin folder \u2014 write it with "
            "plugin_write_file(path=\"plugin.py\") first, then plivor.json LAST");
  // A folder that fails the entry check does not get as far as being recorded as deactivated.
  EXPECT_FALSE(deactivated("noentry"));
  ASSERT_TRUE(status_is("gamma", PluginStatus::running));
  // The exact list shows that refusing the folder "gamma" added no line to the running plugin's
  // history.
  EXPECT_EQ(lines("gamma"), (std::vector<std::string>{"added", "starting", "running"}));

  ASSERT_TRUE(status_is("alpha", PluginStatus::running));
  {
    // The supervisor is running and shares the registry, so it is read under its mutex; the block
    // releases the lock before the status checks that follow.
    std::lock_guard lock(state().registry_mutex);
    EXPECT_EQ(state().registry.at("alpha").folder, plugins_dir() / "alpha");
  }
  const std::string alpha_held = "duplicate plugin id \"alpha\": already provided by " + (plugins_dir() / "alpha").string();
  for (const std::string copy : {"aaa-alpha", "0-alpha"}) {
    ASSERT_TRUE(status_is(copy, PluginStatus::failed)) << copy;
    EXPECT_EQ(status_of(copy)->error, alpha_held);
  }
  // Neither folder wins, so each is refused and its error points to the other one.
  for (const auto& [label, other] : {std::pair{"one", "two"}, std::pair{"two", "one"}}) {
    ASSERT_TRUE(status_is(label, PluginStatus::failed)) << label;
    EXPECT_EQ(status_of(label)->error, "duplicate plugin id \"omega\": also declared by " + (plugins_dir() / other).string() +
                                           ", and no folder is named after it; name the plugin's folder \"omega\" and "
                                           "remove the other copies");
  }
  // With no winner the id itself has neither a status nor a registration; just the two folder
  // labels are listed.
  EXPECT_FALSE(status_of("omega"));
  EXPECT_FALSE(registered("omega"));
  // Each refusal names both folders.
  std::map<std::string, std::pair<std::string, std::string>> refused;
  for (const auto& line : capture_.find("plivor_core::plugins::supervisor", "plugin rejected")) {
    // A refusal carries registeredPath when some folder holds the id, and otherPaths when none
    // does, as for "one" and "two".
    const auto other = line.field("registeredPath") ? line.field("registeredPath") : line.field("otherPaths");
    refused[line.field("plugin")->get<std::string>()] = {line.field("path")->get<std::string>(),
                                                         other ? other->get<std::string>() : ""};
  }
  const auto at = [&](const char* name) { return (plugins_dir() / name).string(); };
  EXPECT_EQ(refused, (std::map<std::string, std::pair<std::string, std::string>>{
                         {"0-alpha", {at("0-alpha"), at("alpha")}},
                         {"aaa-alpha", {at("aaa-alpha"), at("alpha")}},
                         {"one", {at("one"), at("two")}},
                         {"two", {at("two"), at("one")}},
                         {"weather", {at("weather"), at("beta")}}}));
  // The unparsable "broken" and the folder "gamma", whose manifest is an array instead of an
  // object.
  EXPECT_EQ(capture_.find("plivor_core::plugins::supervisor", "plugin manifest rejected").size(), 2u);
  // This one is "noentry": its manifest is fine, but its entry file is missing. The next count of
  // one is "sleepy" alone.
  EXPECT_EQ(capture_.find("plivor_core::plugins::supervisor", "plugin not started").size(), 1u);
  EXPECT_EQ(capture_.find("plivor_core::plugins::activation", "plugin is deactivated; not starting it").size(), 1u);
  EXPECT_EQ(stand_in_.launches("beta"), 1);
}

// A refused folder that is deleted leaves the list, whatever it was refused for and whether at
// the start or later; a plugin whose id is the name of a deleted folder stays.
TEST_F(SupervisorTest, ARefusedFolderThatIsDeletedLeavesTheList) {
  add_plugin("beta", "beta");
  add_plugin("weather", "beta");
  write_text(plugins_dir() / "broken" / "plivor.json", "{");
  // The manifest can be read here, so the refusal is listed under the id "lacking", not the folder
  // name. Deleting "x-entry" therefore has to clear an entry with another name.
  write_text(plugins_dir() / "x-entry" / "plivor.json", manifest_text("lacking", {"main"}, "python"));
  add_plugin("one", "omega");
  add_plugin("two", "omega");
  add_plugin("g", "gamma");
  write_text(plugins_dir() / "gamma" / "plivor.json", "[]");
  start();
  ASSERT_TRUE(status_is("beta", PluginStatus::running));
  ASSERT_TRUE(status_is("gamma", PluginStatus::running));
  // Added after the start, so this refusal and the next come from the running supervisor and not
  // from the first scan.
  add_plugin("late", "beta");
  write_text(plugins_dir() / "late-broken" / "plivor.json", "{");
  // These are the names in the list, hence "lacking" for folder "x-entry". "gamma" is left out
  // because that name belongs to a running plugin.
  const std::vector<std::string> gone{"weather", "broken", "lacking", "one", "late", "late-broken"};
  for (const auto& key : gone) ASSERT_TRUE(status_is(key, PluginStatus::failed)) << key;

  // Deletes "gamma" too, although the plugin gamma lives in folder "g": its entry must survive the
  // loss of a folder that merely shares its name.
  for (const char* folder : {"weather", "broken", "x-entry", "one", "late", "late-broken", "gamma"})
    fs::remove_all(plugins_dir() / folder);
  // Removal is noticed in the background, so each key is polled until its status is gone and its
  // last line says so.
  for (const auto& key : gone)
    EXPECT_TRUE(eventually([&] { return !status_of(key) && lines(key).back() == "removed"; })) << key;
  mark_and_wait();
  std::vector<std::string> listed;
  for (const auto& known : supervisor().known_plugins()) listed.push_back(known.id);
  // "two" remains refused even though "one", the folder it clashed with, has been deleted.
  EXPECT_EQ(listed, (std::vector<std::string>{"beta", "gamma", "two"}));
  EXPECT_TRUE(status_is("gamma", PluginStatus::running));
  EXPECT_TRUE(status_is("two", PluginStatus::failed));
}

// A stray copy of a deactivated plugin's folder is refused under its own folder's name: the
// plugin stays deactivated with its own folder, which an activation starts.
TEST_F(SupervisorTest, AStrayCopyOfADeactivatedPluginsFolderLeavesItsRecordAlone) {
  add_plugin("sleepy", "sleepy");
  write_config({{"pluginsDeactivated", {"sleepy"}}});
  start();
  ASSERT_TRUE(status_is("sleepy", PluginStatus::deactivated));
  // Snapshot of the history before the copy appears; comparing it later shows that the refusal
  // added nothing to it.
  const auto seen = lines("sleepy");

  add_plugin("copy", "sleepy");
  start_plugin_folder(state(), plugins_dir() / "copy");
  ASSERT_TRUE(status_is("copy", PluginStatus::failed));
  EXPECT_EQ(status_of("copy")->error,
            "duplicate plugin id \"sleepy\": already provided by " + (plugins_dir() / "sleepy").string());
  EXPECT_EQ(lines("sleepy"), seen);
  {
    // Had the copy replaced this folder, the activation below would start the plugin from the
    // copy.
    std::lock_guard lock(state().deactivated_mutex);
    EXPECT_EQ(state().deactivated.at("sleepy").folder, plugins_dir() / "sleepy");
  }

  // An empty config no longer lists the plugin as deactivated, which is what activates it.
  write_config(nlohmann::json::object());
  ASSERT_TRUE(status_is("sleepy", PluginStatus::running));
  std::lock_guard lock(state().registry_mutex);
  EXPECT_EQ(state().registry.at("sleepy").folder, plugins_dir() / "sleepy");
}

TEST_F(SupervisorTest, ManifestDiagnosticsAreReportedOncePerText) {
  nlohmann::json manifest = nlohmann::json::parse(manifest_text("noisy"));
  // A string where true or false is expected. The field is ignored and reported, and the plugin
  // still runs.
  manifest["tiles"][0]["hasFlyout"] = "yes";
  write_text(plugins_dir() / "noisy" / "plivor.json", manifest.dump());
  start();
  ASSERT_TRUE(status_is("noisy", PluginStatus::running));
  auto reports = capture_.find("plivor_core::plugins::logfile", "plugin input adjusted");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(*reports[0].field("message"),
            "plivor.json kept the plugin usable after ignoring: tiles[0] (\"main\").hasFlyout was ignored; use true or false. Use "
            "plugin_guide and its manifest schema for supported fields and values.");
  // The report goes to the plugin's own log file as well as to the captured log.
  EXPECT_NE(read_text(data_dir() / "logs" / "plugin-noisy.log").find("hasFlyout was ignored"), std::string::npos);

  // Cleared so that the check below sees just the second call, whose identical text must not be
  // reported again.
  capture_.clear();
  start_plugin_folder(state(), plugins_dir() / "noisy");  // the same folder again: nothing new
  EXPECT_TRUE(capture_.find("plivor_core::plugins::logfile", "plugin input adjusted").empty());
}

TEST(MalformedInputLog, TheManifestReportSharesTheCapWithProtocolTexts) {
  std::vector<std::string> written;
  // Collects the texts in memory, so the count of written reports can be compared with the cap.
  MalformedInputLog log("/nowhere", [&](const fs::path&, std::string_view, std::string_view text) {
    written.emplace_back(text);
  });
  // 127 different texts leave one place below the cap of 128.
  for (int i = 0; i < 127; ++i) log.report("p", "protocol " + std::to_string(i));
  // "first" takes the last place, its repeat counts for nothing, and "second" and "third" are
  // dropped. That last text begins with the report and ends with the notice that further ones are
  // suppressed.
  log.report_manifest("p", {"first", "first", "second", "third"});
  ASSERT_EQ(written.size(), 128u);
  EXPECT_TRUE(written.back().starts_with("plivor.json kept the plugin usable after ignoring: first. Use plugin_guide"))
      << written.back();
  EXPECT_TRUE(written.back().ends_with(" more than 128 distinct malformed-input diagnostics were produced; further "
                                       "diagnostics are suppressed for this plugin until plivor restarts. Fix the "
                                       "plugin's input loop using plugin_guide."));
  // Past the cap even a new text is dropped, and the notice is not repeated.
  log.report_manifest("p", {"fourth"});
  EXPECT_EQ(written.size(), 128u);
  // Forgetting the plugin lifts the cap for it, so "second", dropped before, is now written as
  // number 129.
  log.forget("p");
  log.report_manifest("p", {"second"});
  EXPECT_EQ(written.size(), 129u);
}

TEST(FolderPaths, LabelsAndComparisons) {
  EXPECT_EQ(folder_label("/d/plugins/weather"), "weather");
  // A root path has no last component, so the label falls back to the path itself instead of being
  // empty.
  EXPECT_EQ(folder_label("/"), "/");
  // A byte that is not valid UTF-8 becomes U+FFFD, the three bytes EF BF BD, so the label is valid
  // text.
  EXPECT_EQ(folder_label(fs::path("/d/plugins/bad\xff")), "bad\xEF\xBF\xBD");
  // Doubled separators and "." parts do not count, and a backslash is taken as a separator too.
  // Case does count, so "clock" and "Clock" are two folders.
  EXPECT_TRUE(same_folder_path("/d/plugins/clock", "/d//plugins/./clock"));
  EXPECT_TRUE(same_folder_path("/d/plugins/clock", "\\d\\plugins\\clock"));
  EXPECT_FALSE(same_folder_path("/d/plugins/clock", "/d/plugins/Clock"));
}

}  // namespace
}  // namespace plivor::plugins::testing
