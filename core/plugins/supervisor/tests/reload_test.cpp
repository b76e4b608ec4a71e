// Hot reload from the plugins folder and the activation reconciler, on a real notifier and a
// real configuration owner, with stand-ins for the plugin processes.
#include <cstdio>

#include <gtest/gtest.h>

#include "core/plugins/supervisor/folder_watcher.hpp"
#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

namespace fs = std::filesystem;

// Writes through a new file renamed over the old one, as `sed -i` and most editors save.
void save_replacing(const fs::path& path, const std::string& text) {
  const fs::path temp = path.parent_path() / ("sed" + path.filename().string());
  write_text(temp, text);
  fs::rename(temp, path);
}

void append(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

class ReloadTest : public SupervisorTest {
 protected:
  int folder_restarts() {
    return static_cast<int>(
        capture_.find("plivor_core::plugins::watcher", "plugin folder changed; stopping the current instance").size());
  }
  // The first tile of the registered plugin, empty while it is not registered.
  std::string first_tile(const std::string& id) {
    std::lock_guard lock(state().registry_mutex);
    auto it = state().registry.find(id);
    return it == state().registry.end() ? "" : it->second.loaded.tiles.at(0).id;
  }
};

TEST_F(ReloadTest, ChangesInAPluginFolderRestartItOnceTheyStopAndBrokenManifestsKeepItRunning) {
  add_plugin("clock", "clock");
  write_text(plugins_dir() / "clock" / "plugin.py", "# 0\n");
  start();
  ASSERT_TRUE(status_is("clock", PluginStatus::running));

  for (int i = 1; i <= 3; ++i) {
    append(plugins_dir() / "clock" / "plugin.py", "# " + std::to_string(i) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  mark_and_wait();
  EXPECT_EQ(folder_restarts(), 1);
  EXPECT_EQ(stand_in_.launches("clock"), 2);

  // Caches and dot entries are not the plugin's code.
  write_text(plugins_dir() / "clock" / "__pycache__" / "plugin.cpython-311.pyc", "x");
  write_text(plugins_dir() / "clock" / ".hidden", "x");
  write_text(plugins_dir() / ".git" / "HEAD", "x");
  mark_and_wait();
  EXPECT_EQ(folder_restarts(), 1);

  const fs::path manifest = plugins_dir() / "clock" / "plivor.json";
  const std::string good = read_text(manifest);
  const std::string broken = good.substr(0, good.size() - 1);
  const fs::path log = data_dir() / "logs" / "plugin-clock.log";
  auto ignored_entries = [&] {
    const std::string text = read_text(log);
    std::size_t n = 0;
    for (auto at = text.find("plivor.json reload was ignored because "); at != std::string::npos;
         at = text.find("plivor.json reload was ignored because ", at + 1))
      ++n;
    return n;
  };
  save_replacing(manifest, broken);
  mark_and_wait();
  save_replacing(manifest, broken);
  mark_and_wait();
  EXPECT_EQ(ignored_entries(), 1u);
  EXPECT_EQ(folder_restarts(), 1);
  EXPECT_TRUE(registered("clock"));
  EXPECT_EQ(status_of("clock")->status, PluginStatus::running);
  const auto reports = capture_.find("plivor_core::plugins::logfile", "plugin input adjusted");
  ASSERT_EQ(reports.size(), 1u);
  const std::string message = reports[0].field("message")->get<std::string>();
  EXPECT_TRUE(message.starts_with("plivor.json reload was ignored because " + manifest.string() + " is not a valid manifest"))
      << message;
  EXPECT_TRUE(message.ends_with("; the current plugin was kept. Fix the manifest using plugin_guide, then save it again."))
      << message;

  // Repaired: restarted with the manifest on disk.
  save_replacing(manifest, manifest_text("clock", {"face"}));
  ASSERT_TRUE(eventually([&] { return first_tile("clock") == "face"; }));
  EXPECT_EQ(folder_restarts(), 2);

  // Another id in the same folder: the old id is removed, the new one started under its guard.
  save_replacing(manifest, manifest_text("watch"));
  ASSERT_TRUE(status_is("watch", PluginStatus::running));
  EXPECT_FALSE(registered("clock"));
  EXPECT_EQ(lines("clock").back(), "removed");
  EXPECT_TRUE(eventually([&] { return !status_of("clock"); }));

  // Only the manifest deleted: stopped and removed, as if the folder had gone.
  fs::remove(manifest);
  ASSERT_TRUE(eventually([&] { return !registered("watch") && !lines("watch").empty() && lines("watch").back() == "removed"; }));
}

TEST_F(ReloadTest, NewFoldersStartAndGoneFoldersAreForgotten) {
  write_config({{"pluginsDeactivated", {"sleepy"}}});
  start();
  add_plugin("fresh", "fresh");
  add_plugin("sleepy", "sleepy");
  ASSERT_TRUE(status_is("fresh", PluginStatus::running));
  ASSERT_TRUE(status_is("sleepy", PluginStatus::deactivated));
  EXPECT_EQ(stand_in_.launches("sleepy"), 0);

  // Editing a deactivated plugin's files records it again and starts nothing.
  write_text(plugins_dir() / "sleepy" / "plugin.py", "x");
  mark_and_wait();
  EXPECT_TRUE(deactivated("sleepy"));
  EXPECT_EQ(stand_in_.launches("sleepy"), 0);

  fs::remove_all(plugins_dir() / "sleepy");
  fs::remove_all(plugins_dir() / "fresh");
  ASSERT_TRUE(eventually([&] { return !deactivated("sleepy") && !registered("fresh"); }));
  ASSERT_TRUE(eventually([&] { return lines("sleepy").back() == "removed" && lines("fresh").back() == "removed"; }));
  EXPECT_EQ(capture_.find("plivor_core::plugins::watcher", "deactivated plugin's folder disappeared; forgetting it").size(), 1u);
}

TEST_F(ReloadTest, AStoreTransactionSwapsAFolderWithoutAnyStartAndTheWatcherLeavesItAloneUntilTheJournalGoes) {
  add_plugin("clock", "clock", {"old"});
  add_plugin("other", "other");
  start();
  ASSERT_TRUE(status_is("clock", PluginStatus::running));
  ASSERT_TRUE(status_is("other", PluginStatus::running));
  const fs::path journal = data_dir() / "store" / "transaction.json";
  const fs::path staged = data_dir() / "store" / "staging" / "clock";
  const fs::path backup = data_dir() / "store" / "backups" / "clock";
  write_text(journal, R"({"id": "clock", "hadPrevious": true})");
  write_text(staged / "plivor.json", manifest_text("clock", {"new"}));

  auto swapped = run(supervisor().replace_folder("clock", staged, backup, rename_folder, AfterSwap::leave_stopped));
  ASSERT_TRUE(swapped) << swapped.error().message();
  EXPECT_TRUE(swapped->was_running);
  // Edits inside the journal window: only the folder the journal does not name reloads.
  append(plugins_dir() / "clock" / "plivor.json", "\n");
  append(plugins_dir() / "other" / "plivor.json", "\n");
  mark_and_wait();
  ASSERT_TRUE(eventually([&] { return stand_in_.launches("other") == 2; }));
  EXPECT_FALSE(registered("clock"));
  EXPECT_EQ(stand_in_.launches("clock"), 1);

  fs::remove(journal);
  ASSERT_TRUE(run(supervisor().restart("clock")));
  ASSERT_TRUE(eventually([&] { return first_tile("clock") == "new"; }));
  EXPECT_EQ(stand_in_.launches("clock"), 2);
  // Without a journal the watcher follows the folder again.
  append(plugins_dir() / "clock" / "plivor.json", "\n");
  ASSERT_TRUE(eventually([&] { return stand_in_.launches("clock") == 3; }));
}

// The watcher may read a swap's events only after the journal is gone, before or after the
// installer's own start: in either order the new version starts once, and the next edit still
// reloads it.
TEST_F(ReloadTest, ASwapsLateEventsStartNothingBeforeOrAfterTheInstallersStart) {
  add_plugin("clock", "clock", {"v1"});
  start();
  ASSERT_TRUE(status_is("clock", PluginStatus::running));
  const fs::path journal = data_dir() / "store" / "transaction.json";
  const fs::path staged = data_dir() / "store" / "staging" / "clock";
  const fs::path backup = data_dir() / "store" / "backups" / "clock";
  int launches = 1;
  for (const bool events_first : {true, false}) {
    SCOPED_TRACE(events_first ? "events read before the start" : "events read after the start");
    const std::string version = events_first ? "v2" : "v3";
    write_text(journal, R"({"id": "clock", "hadPrevious": true})");
    write_text(staged / "plivor.json", manifest_text("clock", {version}));
    ASSERT_TRUE(run(supervisor().replace_folder("clock", staged, backup, rename_folder, AfterSwap::leave_stopped)));
    mark_and_wait();
    fs::remove(journal);
    // The late read of the swap's events, as the watcher's task hands them on.
    if (events_first) run(handle_folder_change(state(), "clock"));
    ASSERT_TRUE(run(supervisor().restart("clock")));
    ++launches;
    if (!events_first) run(handle_folder_change(state(), "clock"));
    mark_and_wait();
    ASSERT_TRUE(eventually([&] { return first_tile("clock") == version; }));
    ASSERT_TRUE(status_is("clock", PluginStatus::running));
    EXPECT_EQ(stand_in_.launches("clock"), launches);
  }
  append(plugins_dir() / "clock" / "plivor.json", "\n");
  ASSERT_TRUE(eventually([&] { return stand_in_.launches("clock") == launches + 1; }));
}

TEST_F(ReloadTest, ActivationFollowsTheConfigurationFileAndSettingsReachRunningPlugins) {
  add_plugin("clock", "clock");
  add_plugin("other", "other");
  write_config({{"plugins", {{"clock", {{"face", "round"}}}}}});
  start();
  ASSERT_TRUE(status_is("clock", PluginStatus::running));
  ASSERT_TRUE(status_is("other", PluginStatus::running));

  // A hand edit deactivates clock and changes other's settings in one change.
  write_config({{"pluginsDeactivated", {"clock"}}, {"plugins", {{"clock", {{"face", "round"}}}, {"other", {{"n", 1}}}}}});
  ASSERT_TRUE(status_is("clock", PluginStatus::deactivated));
  EXPECT_FALSE(registered("clock"));
  EXPECT_TRUE(deactivated("clock"));
  EXPECT_EQ(lines("clock"), (std::vector<std::string>{"added", "starting", "running", "stopped", "removed", "deactivated"}));
  ASSERT_TRUE(eventually([&] { return stand_in_.settings("other").size() == 1; }));
  EXPECT_EQ(stand_in_.settings("other")[0], (nlohmann::json{{"n", 1}}));

  // Listing it twice and reordering changes nothing; removing other's settings sends {}.
  write_config({{"pluginsDeactivated", {"clock", "clock"}}, {"plugins", {{"clock", {{"face", "round"}}}}}});
  ASSERT_TRUE(eventually([&] { return stand_in_.settings("other").size() == 2; }));
  EXPECT_EQ(stand_in_.settings("other")[1], nlohmann::json::object());
  EXPECT_EQ(stand_in_.launches("clock"), 1);

  // Activated again: started from the folder as it is now.
  add_plugin("clock", "clock", {"face"});
  mark_and_wait();  // recorded again with the new manifest, still deactivated
  EXPECT_TRUE(deactivated("clock"));
  write_config({{"plugins", {{"clock", {{"face", "round"}}}}}});
  ASSERT_TRUE(eventually([&] { return first_tile("clock") == "face"; }));
  EXPECT_FALSE(deactivated("clock"));
  EXPECT_EQ(capture_.find("plivor_core::plugins::activation", "plugin activated; starting its process").size(), 1u);
  EXPECT_TRUE(stand_in_.settings("clock").empty());
}

}  // namespace
}  // namespace plivor::plugins::testing
