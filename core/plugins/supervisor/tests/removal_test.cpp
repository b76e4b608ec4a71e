// Permanent removal, folder replacement and the leftover sweep.
#include <cerrno>

#include <gtest/gtest.h>

#include "core/plugins/supervisor/leftovers.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/plugins/supervisor/replace.hpp"
#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

namespace fs = std::filesystem;

// The tests below work on a real folder tree and read results back from three places: the returned
// report, the files left on disk, and the events and log lines captured by the base fixture.
class RemovalTest : public SupervisorTest {
 protected:
  std::expected<RemovalReport, RemoveError> remove(const std::string& id) {
    return run(supervisor().remove(id));
  }
  // Drains what the receiver holds without waiting, so a change counts only if it was sent before
  // the call. Each call leaves the receiver empty, and the next count starts again from zero.
  std::size_t config_changes(config::ConfigChannel::Receiver& receiver) {
    std::size_t n = 0;
    for (auto next = receiver.try_recv(); next; next = receiver.try_recv()) ++n;
    return n;
  }
};

TEST_F(RemovalTest, RemovingDropsTheFolderLeftoversTileKeysAndEveryRecord) {
  add_plugin("foo", "foo", {"a", "b"});
  // The id begins with "foo" too: its key "plugin:foobar:x" has to survive the removal of foo, so
  // matching must include the colon after the id.
  add_plugin("foobar", "foobar", {"x"});
  add_plugin("sleepy", "sleepy");
  // Folder "elsewhere" holds a manifest with the id odd, so folder name and id differ.
  add_plugin("elsewhere", "odd");
  write_text(data_dir() / "data" / "foo" / "state.json", "{}");
  write_text(data_dir() / "logs" / "plugin-foo.log.1", "old");
  write_text(data_dir() / "data" / "odd" / "state.json", "{}");
  // "plugin:foo:" names no tile foo declares, and "plugin:foo:a" stands in both lists. Together
  // they show that keys go by their prefix, not by the manifest's tiles, and that a key found
  // twice is reported once.
  write_config({{"pluginOrder", {"plugin:foo:b", "plugin:foobar:x", "plugin:foo:a", "plugin:sleepy:main"}},
                {"pluginsHidden", {"plugin:foo:a", "plugin:foo:"}},
                {"pluginsDeactivated", {"sleepy"}}});
  start();
  ASSERT_TRUE(status_is("foo", PluginStatus::running));
  ASSERT_TRUE(status_is("odd", PluginStatus::running));
  ASSERT_TRUE(status_is("sleepy", PluginStatus::deactivated));
  // Subscribed only once all three plugins have settled, because the start itself saves the
  // configuration when it lists odd's tile, and that save must not count as the removal's.
  auto changes = config().subscribe();

  auto foo = remove("foo");
  ASSERT_TRUE(foo) << foo.error().message();
  EXPECT_EQ(foo->folder, plugins_dir() / "foo");
  // The keys of both lists merged and sorted: pluginOrder had b before a, and the bare prefix
  // sorts ahead of both.
  EXPECT_EQ(foo->dropped_tiles, (std::vector<std::string>{"plugin:foo:", "plugin:foo:a", "plugin:foo:b"}));
  // Leftovers are reported by plugin id, so the data folder and the logs together give a single
  // "foo".
  EXPECT_EQ(foo->removed_leftovers, (std::vector<std::string>{"foo"}));
  EXPECT_FALSE(foo->was_deactivated);
  EXPECT_FALSE(foo->had_receipt);
  EXPECT_FALSE(fs::exists(plugins_dir() / "foo"));
  EXPECT_FALSE(fs::exists(data_dir() / "data" / "foo"));
  EXPECT_FALSE(fs::exists(data_dir() / "logs" / "plugin-foo.log"));
  EXPECT_FALSE(fs::exists(data_dir() / "logs" / "plugin-foo.log.1"));
  EXPECT_TRUE(fs::exists(data_dir() / "data" / "odd"));  // its folder is named otherwise, its manifest says odd
  EXPECT_FALSE(registered("foo"));
  EXPECT_TRUE(eventually([&] { return !status_of("foo"); }));
  // The tracker can drop the plugin before the test\'s own receiver has read the last event.
  EXPECT_TRUE(eventually([&] { auto l = lines("foo"); return !l.empty() && l.back() == "removed"; }));
  // The running plugins' tiles were listed at their start; foo's keys go, the others stay.
  EXPECT_EQ(config().current_config().plugin_order,
            (std::vector<std::string>{"plugin:foobar:x", "plugin:sleepy:main", "plugin:odd:main"}));
  EXPECT_TRUE(config().current_config().plugins_hidden.empty());
  EXPECT_EQ(config_changes(changes), 1u);  // the tile step; pluginsDeactivated did not name foo
  EXPECT_EQ(capture_.find("plivor_core::plugins::remove", "plugin removal requested; stopping its process").size(), 1u);

  // A deactivated plugin: nothing to stop, two saves.
  auto sleepy = remove("sleepy");
  ASSERT_TRUE(sleepy) << sleepy.error().message();
  EXPECT_TRUE(sleepy->was_deactivated);
  EXPECT_EQ(sleepy->dropped_tiles, (std::vector<std::string>{"plugin:sleepy:main"}));
  // One save drops the tile key and another takes the id out of pluginsDeactivated.
  EXPECT_EQ(config_changes(changes), 2u);
  EXPECT_TRUE(config().current_config().plugins_deactivated.empty());
  EXPECT_FALSE(deactivated("sleepy"));
  // Still the one entry from foo, since sleepy had no process to stop.
  EXPECT_EQ(capture_.find("plivor_core::plugins::remove", "plugin removal requested; stopping its process").size(), 1u);
  // Read from disk, not from the owner's memory, to show that the saves reached the file. The
  // emptied list is written as [] and its key stays.
  const auto saved = nlohmann::json::parse(read_text(data_dir() / "config.json"));
  EXPECT_EQ(saved["pluginOrder"], nlohmann::json({"plugin:foobar:x", "plugin:odd:main"}));
  EXPECT_EQ(saved["pluginsDeactivated"], nlohmann::json::array());

  // A plugin whose folder is named otherwise is removed from that folder.
  auto odd = remove("odd");
  ASSERT_TRUE(odd) << odd.error().message();
  EXPECT_EQ(odd->folder, plugins_dir() / "elsewhere");
  EXPECT_FALSE(fs::exists(plugins_dir() / "elsewhere"));

  // The removal's own event reaches this test's receiver on its own time.
  ASSERT_TRUE(eventually([&] { return !lines("odd").empty() && lines("odd").back() == "removed"; }));
  // Taken only after odd's last event has arrived; an event still on its way would raise the count
  // and look as if a refusal had published it.
  const auto published = published_.events().size();
  // The first five ids fail on their characters alone, before any folder is looked up: "../foobar"
  // gets the id message although a plugin foobar exists. The last two are well formed and fail on
  // the missing folder, foo because it was removed above.
  const struct {
    std::string id, message;
  } refusals[] = {
      {"", "plugin id \"\" must be non-empty and contain only [a-z0-9-]"},
      {"Foo", "plugin id \"Foo\" must be non-empty and contain only [a-z0-9-]"},
      {"my_plugin", "plugin id \"my_plugin\" must be non-empty and contain only [a-z0-9-]"},
      {"\xC3\xBCn\xC3\xAF", "plugin id \"\xC3\xBCn\xC3\xAF\" must be non-empty and contain only [a-z0-9-]"},
      {"../foobar", "plugin id \"../foobar\" must be non-empty and contain only [a-z0-9-]"},
      {"foo", "no plugin \"foo\": no folder " + (plugins_dir() / "foo").string() + " exists"},
      {"nothing", "no plugin \"nothing\": no folder " + (plugins_dir() / "nothing").string() + " exists"},
  };
  for (const auto& r : refusals) {
    auto result = remove(r.id);
    ASSERT_FALSE(result) << r.id;
    EXPECT_EQ(result.error().message(), r.message);
  }
  EXPECT_EQ(published_.events().size(), published);
  EXPECT_TRUE(registered("foobar"));
}

TEST_F(RemovalTest, APendingStoreRecoveryKeepsThePluginAndRunsItAgain) {
  add_plugin("clock", "clock");
  start();
  ASSERT_TRUE(status_is("clock", PluginStatus::running));
  // The journal names no plugin, yet its mere presence is enough to refuse the removal of clock.
  write_text(data_dir() / "store" / "transaction.json", "{}");
  auto result = remove("clock");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "cannot delete " + (data_dir() / "store" / "transaction.json").string() +
                                          ": store recovery is pending; preserve store/transaction.json and backups, "
                                          "resolve the recovery error in the log and restart plivor before installing "
                                          "or removing plugins");
  EXPECT_TRUE(fs::exists(plugins_dir() / "clock" / "plivor.json"));
  EXPECT_TRUE(registered("clock"));
  // The second launch shows the order of the steps: the removal stops the process first, then
  // meets the journal, and has to start the plugin again before it can count as kept.
  EXPECT_TRUE(eventually([&] { return stand_in_.launches("clock") == 2; }));
  EXPECT_TRUE(status_is("clock", PluginStatus::running));

  // The supervisor object outlives its shutdown in kept_, so it can still be called. The journal
  // is still there too, but the shutdown is the reason given, so that check comes first.
  stop_keeping_supervisor();
  auto late = run(kept_->remove("clock"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "cannot delete plugin \"clock\" while the plugin supervisor is shutting down");
}

// A rename that fails the moves of one source folder with `error`, `failures` times (-1: always).
struct FailingRename {
  // Compared with the source of a move only. Moving the backup back to this path has another
  // source and goes through.
  fs::path from;
  std::error_code error;
  // Counted down only while positive, so -1 stays -1 and keeps failing, while 3 reaches 0 after
  // three failures and lets the fourth call through.
  int failures = -1;
  // Shared because function() copies the whole struct into the lambda: the test reads the count
  // through its own copy, whereas failures is counted down in the lambda's copy alone.
  std::shared_ptr<int> calls = std::make_shared<int>(0);

  FolderRename function() {
    return [*this](const fs::path& a, const fs::path& b) mutable {
      if (a == from) {
        ++*calls;
        if (failures != 0) {
          if (failures > 0) --failures;
          return error;
        }
      }
      return rename_folder(a, b);
    };
  }
};

class ReplaceTest : public RemovalTest {
 protected:
  fs::path staged() const { return root_.path() / "store" / "staging" / "clock"; }
  fs::path backup() const { return root_.path() / "store" / "backups" / "clock"; }
  // The version is written twice: as the tile id, which running_tile() reads from the registry,
  // and as the text of plugin.py, which tells the versions apart on disk.
  void stage(const std::string& version) {
    write_text(staged() / "plivor.json", manifest_text("clock", {version}));
    write_text(staged() / "plugin.py", version);
  }
  std::expected<ReplaceOutcome, ReplaceError> replace(FolderRename rename = rename_folder) {
    return run(supervisor().replace_folder("clock", staged(), backup(), std::move(rename)));
  }
  // The registry may change on the supervisor's side while the test polls, hence the lock. Empty
  // means clock is not registered at that moment, which is normal in the middle of a swap.
  std::string running_tile() {
    std::lock_guard lock(state().registry_mutex);
    auto it = state().registry.find("clock");
    return it == state().registry.end() ? "" : it->second.loaded.tiles.at(0).id;
  }
};

TEST_F(ReplaceTest, AnInstallAndAnUpdateSwapTheFolderAndTheWatcherStartsTheNewVersion) {
  start();
  stage("one");
  auto installed = replace();
  ASSERT_TRUE(installed) << installed.error().message();
  // Nothing stood at the target, so there is no earlier version to back up or stop.
  EXPECT_FALSE(installed->backed_up);
  EXPECT_FALSE(installed->was_running);
  EXPECT_FALSE(fs::exists(backup()));
  ASSERT_TRUE(eventually([&] { return running_tile() == "one"; }));
  ASSERT_TRUE(status_is("clock", PluginStatus::running));

  // A filled backup folder would block the move of the current version, since a rename onto a
  // non-empty directory fails on POSIX. The replacement has to clear it first.
  write_text(backup() / "stale", "from an earlier update");
  stage("two");
  auto updated = replace();
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_TRUE(updated->backed_up);
  EXPECT_TRUE(updated->was_running);
  EXPECT_EQ(updated->folder, plugins_dir() / "clock");
  EXPECT_FALSE(fs::exists(staged()));
  EXPECT_FALSE(fs::exists(backup() / "stale"));
  EXPECT_EQ(read_text(backup() / "plugin.py"), "one");
  ASSERT_TRUE(eventually([&] { return running_tile() == "two"; }));
  // Only the update had an instance to stop, while the next line counts both swaps.
  EXPECT_EQ(capture_.find("plivor_core::plugins::replace", "replacing the plugin folder; stopping the current instance").size(), 1u);
  EXPECT_EQ(capture_.find("plivor_core::plugins::replace", "replaced the plugin folder").size(), 2u);
  EXPECT_TRUE(eventually([&] { return stand_in_.launches("clock") == 2; }));
}

TEST_F(ReplaceTest, RenameFailuresRetryOnlyADeniedPermissionAndPutThePreviousVersionBack) {
  add_plugin("clock", "clock", {"old"});
  start();
  ASSERT_TRUE(status_is("clock", PluginStatus::running));
  const fs::path target = plugins_dir() / "clock";
  const std::string tail =
      "; close programs using ~/.plivor/plugins and keep ~/.plivor/plugins and ~/.plivor/store on the same filesystem";
  const std::error_code eacces(EACCES, std::generic_category()), eperm(EPERM, std::generic_category()),
      exdev(EXDEV, std::generic_category());

  // calls counts the attempts to move the named source. EACCES and EPERM are tried again: three
  // failures make 4 calls, one makes 2, and a lasting one gives up after 10. EXDEV fails at once,
  // as waiting cannot change the file system. In the last case the old folder has already been
  // moved to the backup and must come back.
  const struct {
    std::string name;
    FailingRename rename;
    int calls;
    std::string error;  // empty: success
  } cases[] = {
      {"held open for a while", {target, eacces, 3}, 4, ""},
      {"held open by a program without the right", {target, eperm, 1}, 2, ""},
      {"held open for good", {target, eacces}, 10,
       "cannot move away " + target.string() + ": " + os_error_text(eacces) + tail},
      {"another file system", {target, exdev}, 1, "cannot move away " + target.string() + ": " + os_error_text(exdev) + tail},
      {"staged folder on another file system", {staged(), exdev}, 1,
       "cannot move into place " + staged().string() + ": " + os_error_text(exdev) + tail},
  };
  // Launches expected so far, beginning with the one from start() and carried on through all
  // cases.
  int launches = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup());
    stage("new");
    FailingRename rename = c.rename;
    auto result = replace(rename.function());
    EXPECT_EQ(*rename.calls, c.calls);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message();
      // The new version must be seen running before the folders are swapped back, or the watcher
      // might meet only the old one and a launch would be missing from the count.
      ASSERT_TRUE(eventually([&] { return running_tile() == "new"; }));
      // Back to the old version for the next case.
      fs::remove_all(target);
      fs::rename(backup(), target);
      ASSERT_TRUE(eventually([&] { return running_tile() == "old"; }));
      // One launch for the new version and one for the old version put back.
      launches += 2;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
      EXPECT_TRUE(fs::exists(staged() / "plugin.py"));
      // Checked without waiting: a failed replacement returns only when the previous version is
      // registered again.
      EXPECT_EQ(running_tile(), "old");
      // The instance was stopped before the first move, so even a failure costs one restart.
      launches += 1;
    }
    ASSERT_TRUE(eventually([&] { return stand_in_.launches("clock") >= launches; }));
    ASSERT_TRUE(status_is("clock", PluginStatus::running));
  }

  fs::remove_all(staged());
  auto missing = replace();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "the staged plugin folder " + staged().string() + " does not exist");
  // The staged folder is missing here as well, but the id is checked first and decides the
  // message.
  auto invalid = run(supervisor().replace_folder("Clock", staged(), backup()));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "plugin id \"Clock\" must be non-empty and contain only [a-z0-9-]");
}

TEST(Leftovers, OnlyDataAndLogsOfPluginsWithoutACodeFolderGo) {
  TempDir dir;
  const fs::path d = dir.path();
  write_text(d / "plugins" / "kept" / "plivor.json", manifest_text("kept"));
  // The data folder "renamed" must stay because a manifest declares that id, although no folder
  // under plugins bears the name.
  write_text(d / "plugins" / "elsewhere" / "plivor.json", manifest_text("renamed"));
  for (const std::string id : {"foo", "bar", "kept", "renamed"}) write_text(d / "data" / id / "x", "x");
  // Only plugin-<id>.log and plugin-<id>.log.1 belong to a plugin; the ending .2 and the names
  // without the prefix are there to be left alone.
  for (const std::string name : {"plugin-foo.log", "plugin-foo.log.1", "plugin-bar.log", "plugin-kept.log",
                                 "plugin-foo.log.2", "foo.log", "plivor.log"})
    write_text(d / "logs" / name, "x");
  write_text(d / "data" / "file", "a file is not a data folder");
  // A link to a folder is not a data folder either, so the sweep has to look at the entry itself
  // and not at what it points to.
  fs::create_directory_symlink(d / "plugins", d / "data" / "link");

  write_text(d / "store" / "transaction.json", "{}");
  logging::ScopedCapture capture;
  EXPECT_TRUE(remove_plugin_leftovers(d, "foo").empty());
  EXPECT_TRUE(fs::exists(d / "data" / "foo"));
  EXPECT_EQ(capture.find("plivor_core::plugins::seed",
                         "store recovery is pending; retaining plugin data and logs until recovery succeeds")
                .size(),
            1u);
  // With the journal gone the same call now does its work.
  fs::remove_all(d / "store");

  // Given an id, the sweep touches that plugin only; bar is just as orphaned but waits for the
  // call without an id.
  EXPECT_EQ(remove_plugin_leftovers(d, "foo"), (std::vector<std::string>{"foo"}));
  EXPECT_TRUE(fs::exists(d / "data" / "bar"));
  EXPECT_EQ(remove_plugin_leftovers(d, std::nullopt), (std::vector<std::string>{"bar"}));
  // One entry for each path removed: foo's data folder and two logs, then bar's data folder and
  // one log.
  EXPECT_EQ(capture.find("plivor_core::plugins::seed", "removed a leftover of a plugin that no longer exists").size(), 5u);
  // symlink_status examines the link itself, so the check does not depend on the link's target.
  for (const fs::path& kept : {d / "data" / "kept", d / "data" / "renamed", d / "data" / "file", d / "data" / "link",
                              d / "logs" / "plugin-kept.log", d / "logs" / "plugin-foo.log.2", d / "logs" / "foo.log",
                              d / "logs" / "plivor.log"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  for (const fs::path& gone : {d / "data" / "foo", d / "data" / "bar", d / "logs" / "plugin-foo.log",
                              d / "logs" / "plugin-foo.log.1", d / "logs" / "plugin-bar.log"})
    EXPECT_FALSE(fs::exists(gone)) << gone;
}

}  // namespace
}  // namespace plivor::plugins::testing
