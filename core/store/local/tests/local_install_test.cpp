/*
 * Drives the install of a local plugin ZIP from the user's confirmation to the running plugin or
 * the rollback. A test picks a ZIP, inspects it and hands the digests from that inspection to the
 * install, which must find the same archive and the same installed folder. The results are then
 * read from the plugin folder, the backup, the receipt, the journal, the progress and the store's
 * change events. The fixture's host records its calls and lets a test choose how a swap or start
 * ends; the last test uses the real supervisor instead.
 */
#include "core/store/local/local_install.hpp"

#include <cctype>

#include "core/json/typed_write.hpp"
#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/store/install/rollback.hpp"
#include "core/store/install/tests/install_fixture.hpp"
#include "core/store/local/local_zip.hpp"
#include "core/store/client/store_overview.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::store {
namespace {

using namespace testing;
using plugins::PluginStatus;

// The supervisor tests' stdio plugin: it answers initialize and shutdown.
std::string stdio_plugin() {
  return slurp(fs::path(plivor::source_dir()) / "core" / "plugins" / "supervisor" / "tests" / "fixtures" / "plugin.py");
}

// Serves both as the ZIP's content and as the expected content of the installed folder. The nested
// braces of "tiles" give an array with one object, because a list of pairs that start with a
// string becomes an object.
Files python_files(const std::string& version) {
  return {{"plivor.json", nlohmann::ordered_json{{"id", "x"}, {"name", "X"}, {"version", version}, {"protocolVersion", 1},
                                                 {"runtime", "python"}, {"entry", "plugin.py"},
                                                 {"tiles", {{{"id", "main"}, {"name", "main"}}}}}
                              .dump()},
          {"plugin.py", stdio_plugin()},
          {"VERSION", version}};
}

class LocalInstall : public InstallFixture {
 protected:
  struct Run {
    std::expected<InstallOutcome, StoreError> result;
    std::vector<InstallProgress> progress;
    std::vector<StoreChangeReason> changes;
  };

  // The plugin ZIP at the picked path, its files one folder deep.
  void pick(const Files& files) {
    std::vector<ZipItem> items;
    // The enclosing folder is cut off when unpacking, so the installed folder can be compared with
    // the same file list.
    for (const auto& [name, content] : files) items.push_back({"x-main/" + name, content});
    write_zip(zip(), items);
  }
  fs::path zip() const { return picked_.path() / "x.zip"; }
  LocalZipInspection inspect(const StoreClientHandle& client) {
    auto inspection = run(inspect_local_plugin_zip(client, zip()));
    EXPECT_TRUE(inspection) << inspection.error().text();
    // After a failed inspection the test goes on with an empty one rather than reading a value
    // that is not there.
    return inspection.value_or(LocalZipInspection{});
  }
  Run install_zip(const StoreClientHandle& client, const LocalZipInspection& confirmed,
                  std::shared_ptr<InstallHost> host = nullptr) {
    // Subscribed before the install starts, so that the changes it publishes are received.
    auto changes = subscribe_store_changes(*client);
    // The result has no default that means "not run yet", so it starts as an error and is
    // overwritten by the install's answer.
    Run out{std::unexpected(StoreError::of(StoreError::Kind::Busy)), {}, {}};
    // The progress callback holds a reference to the local run record; this works because run
    // hands back the result before the function returns.
    out.result = run(install_local_plugin(client,
                                          {.zip = zip(), .archive_sha256 = confirmed.archive_sha256,
                                           .previous_digest = confirmed.previous_digest},
                                          [&out](const InstallProgress& p) { out.progress.push_back(p); },
                                          host ? host : host_));
    while (auto change = changes.try_recv()) out.changes.push_back(change->reason);
    // Checked after each install made here, refused and failed ones included: the client's pending
    // state is unset and the staging folder is gone.
    EXPECT_FALSE(client->state.pending) << "a local install does not show in the store view";
    EXPECT_FALSE(fs::exists(local_staging_dir(data())));
    return out;
  }
  // Plugin x 1.0.0 installed from the store; its receipt.
  PluginReceipt store_installed(const StoreClientHandle& client) {
    publish("1.0.0", plugin_files("1.0.0"));
    EXPECT_EQ(InstallFixture::text_of(install(client, "1.0.0")), "installed");
    // Drops the calls of the store install, so that later comparisons see only what the local
    // install did.
    host_->calls.clear();
    return receipt().value_or(PluginReceipt{});
  }
  // Hides the fixture's function of the same name, which is why results of store installs are read
  // through InstallFixture::text_of.
  static std::string text_of(const Run& r) { return r.result ? "installed" : r.result.error().text(); }
  static std::vector<InstallPhase> phases_of(const Run& r) {
    std::vector<InstallPhase> out;
    for (const auto& p : r.progress) {
      // Nothing is downloaded for a local ZIP, so the byte count stays zero and no total is given.
      EXPECT_EQ(p.received, 0u);
      EXPECT_EQ(p.total, std::nullopt);
      EXPECT_EQ(p.id, "x");
      out.push_back(p.phase);
    }
    return out;
  }

  files::TempDir picked_{"plivor-picked"};
  logging::ScopedCapture capture_;
};

// The phases of an install that goes through. A failed start ends before done, and a refused
// confirmation reports no phase.
const std::vector<InstallPhase> all_phases{InstallPhase::installing, InstallPhase::starting, InstallPhase::done};

TEST_F(LocalInstall, TheConfirmedZipReplacesAStoreInstalledPluginWhichBecomesTheUsersOwn) {
  auto client = open();
  const PluginReceipt store_receipt = store_installed(client);

  pick(plugin_files("2.0.0"));
  const LocalZipInspection confirmed = inspect(client);
  EXPECT_TRUE(confirmed.community);
  EXPECT_EQ(confirmed.previous_version, "1.0.0");
  // The journal names the store receipt it replaces while the swap runs, and no receipt of its own.
  std::optional<Journal> during;
  // Read from inside the swap, because the journal is gone again by the time the install answers.
  host_->on_swap = [&] { during = decode_journal(slurp(data() / "store" / "transaction.json")).value(); };

  auto done = install_zip(client, confirmed);
  ASSERT_TRUE(done.result) << done.result.error().text();
  EXPECT_EQ(json::to_compact(json::to_ordered(*done.result)),
            R"({"id":"x","version":"2.0.0","replacedVersion":"1.0.0","status":"running","error":null,"settled":true,)"
            R"("backup":")" + backup_dir().string() + R"("})");
  ASSERT_TRUE(during);
  EXPECT_TRUE(during->had_previous);
  EXPECT_EQ(during->receipt, std::nullopt);
  EXPECT_EQ(during->previous_receipt, store_receipt);
  // The digest was written to the journal during the swap, yet it equals that of the final folder:
  // what was announced is what got installed.
  EXPECT_EQ(during->installed_digest, digest_plugin_folder(plugin_dir()).value());

  EXPECT_EQ(files_in(plugin_dir()), plugin_files("2.0.0"));
  EXPECT_EQ(files_in(backup_dir()), plugin_files("1.0.0"));
  EXPECT_EQ(receipt(), std::nullopt);
  EXPECT_FALSE(journal_exists());
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"swap journal", "start"}));
  EXPECT_EQ(phases_of(done), all_phases);
  EXPECT_EQ(done.changes, std::vector<StoreChangeReason>{StoreChangeReason::install});
  EXPECT_EQ(capture_.find(local_log_target, "installed local plugin ZIP").size(), 1u);

  const StoreOverview overview = build_store_overview(*client);
  ASSERT_EQ(overview.entries.size(), 1u);
  ASSERT_TRUE(overview.entries[0].installed);
  // With the receipt gone, the overview counts the plugin as local, and the store install of 3.0.0
  // below is refused.
  EXPECT_EQ(overview.entries[0].installed->origin, Origin::local);
  // From now on the store leaves the user's copy alone.
  publish("3.0.0", plugin_files("3.0.0"));
  EXPECT_TRUE(InstallFixture::text_of(install(client, "3.0.0")).find("\"x\"") != std::string::npos);
  EXPECT_EQ(files_in(plugin_dir()), plugin_files("2.0.0"));
}

TEST_F(LocalInstall, AnythingChangedSinceTheConfirmationIsRefusedAndLeavesEverythingAsItWas) {
  auto client = open();
  pick(plugin_files("1.0.0"));
  // Inspected while nothing is installed; the second inspection below is made over version 0.5.0
  // and so carries a previous digest. The cases pair each of them with a state of the disk that no
  // longer fits.
  const LocalZipInspection fresh = inspect(client);
  put(plugin_dir() / "plivor.json", exec_manifest("0.5.0"));
  const LocalZipInspection over_old = inspect(client);
  ASSERT_TRUE(over_old.previous_digest);
  fs::remove_all(plugin_dir());
  // The very bytes inspected, put back before each case (a new write would differ in its times).
  const std::string inspected = slurp(zip());

  struct Case {
    std::string name;
    std::function<LocalZipInspection()> arrange;  // what the user confirmed, after the change
  };
  const std::vector<Case> cases{
      {"another archive at the same path", [&] {
         pick(plugin_files("1.0.1"));
         return fresh;
       }},
      {"the digest in another case", [&] {
         LocalZipInspection c = fresh;
         // The digests are compared as exact text, so the same hash in capital letters does not
         // match. The cast keeps toupper defined for negative char values.
         for (auto& ch : c.archive_sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return c;
       }},
      {"a plugin installed since", [&] {
         // The confirmation says that nothing was installed, so even an unrelated older copy found
         // now refuses the install.
         put(plugin_dir() / "plivor.json", exec_manifest("0.5.0"));
         return fresh;
       }},
      {"the installed plugin removed since", [&] { return over_old; }},
      {"the installed plugin edited since", [&] {
         put(plugin_dir() / "plivor.json", exec_manifest("0.5.0"));
         // The manifest is the confirmed one and only an extra file was added, so the digest has
         // to cover the whole folder and not just the manifest.
         put(plugin_dir() / "mine.txt", "edit");
         return over_old;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(plugin_dir());
    put(zip(), inspected);
    const LocalZipInspection confirmed = c.arrange();
    // Taken after the case made its change, since the changed state is what the refusal must leave
    // alone.
    const Files before = files_in(plugin_dir());
    auto done = install_zip(client, confirmed);
    EXPECT_EQ(text_of(done), std::string(local_zip_changed_text));
    EXPECT_EQ(files_in(plugin_dir()), before);
    EXPECT_FALSE(journal_exists());
    // The refusal comes before the first phase, so neither progress nor a store change is
    // reported.
    EXPECT_TRUE(done.progress.empty());
    EXPECT_TRUE(done.changes.empty());
  }
  EXPECT_TRUE(host_->calls.empty());
}

TEST_F(LocalInstall, OnlyASettledFailedStartRollsBackAndThePreviousStoreReceiptComesBack) {
  auto client = open();
  const PluginReceipt store_receipt = store_installed(client);
  pick(plugin_files("2.0.0"));

  // A wait that runs out keeps the new code, whatever the replaced instance's status was.
  host_->known = PluginStatus::failed;
  // No status arrives within the wait. The failed status set above belongs to the old instance and
  // must not trigger a rollback; the answer is "starting" and not settled.
  host_->start_reports.reset();
  auto slow = install_zip(client, inspect(client));
  ASSERT_TRUE(slow.result) << slow.result.error().text();
  EXPECT_FALSE(slow.result->settled);
  EXPECT_EQ(slow.result->status, PluginStatus::starting);
  EXPECT_EQ(files_in(plugin_dir()), plugin_files("2.0.0"));

  // The store's copy back in place, then a local update that fails to start, with no reason.
  fs::remove_all(plugin_dir());
  // The target was removed first, as a rename cannot replace a folder that has files in it. The
  // receipt has to be saved again too, because the local install dropped it.
  fs::rename(backup_dir(), plugin_dir());
  ASSERT_TRUE(save_plugin_receipt_file(data(), "x", store_receipt));
  host_->calls.clear();
  host_->known = PluginStatus::running;
  host_->start_reports = PluginStatus::failed;
  auto failed = install_zip(client, inspect(client));
  EXPECT_EQ(text_of(failed), "\"x\" failed to start after the install (No start reason reported); the previous state was restored");
  EXPECT_EQ(files_in(plugin_dir()), plugin_files("1.0.0"));
  EXPECT_EQ(receipt(), store_receipt);
  EXPECT_FALSE(journal_exists());
  // The first pair is the update; the second puts the old folder back and starts it again.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"swap journal", "start", "swap journal", "start"}));
  EXPECT_EQ(phases_of(failed), (std::vector<InstallPhase>{InstallPhase::installing, InstallPhase::starting}));
  // One change is reported even though the install was rolled back.
  EXPECT_EQ(failed.changes, std::vector<StoreChangeReason>{StoreChangeReason::install});

  // A first install that fails to start is removed; a rollback that cannot finish is logged.
  fs::remove_all(plugin_dir());
  // Without folder and receipt the plugin counts as new. The host still reports a failed start
  // from the case before, now with a reason.
  ASSERT_TRUE(save_plugin_receipt_file(data(), "x", std::nullopt));
  host_->calls.clear();
  host_->start_error = "exited with status 3";
  auto first = install_zip(client, inspect(client));
  EXPECT_EQ(text_of(first), "\"x\" failed to start after the install (exited with status 3); the previous state was restored");
  EXPECT_FALSE(fs::exists(plugin_dir()));
  // With no earlier version to return to, the rollback removes the plugin instead of swapping and
  // starting again.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"swap journal", "start", "remove"}));

  put(plugin_dir() / "plivor.json", exec_manifest("0.1.0"));
  host_->calls.clear();
  // The counter lives in the stored callback. Swap 1 is the update and succeeds; swap 2 is the
  // rollback, which gets the error.
  host_->on_swap = [&, swaps = 0]() mutable {
    if (++swaps == 2) host_->swap_error = "the disk is gone";
  };
  // Earlier log lines are dropped, so the count of one below belongs to this install alone.
  capture_.clear();
  auto stuck = install_zip(client, inspect(client));
  EXPECT_TRUE(text_of(stuck).ends_with("check the backup folder")) << text_of(stuck);
  EXPECT_EQ(capture_.find(local_log_target, "local update recovery failed; preserve the backup and journal").size(), 1u);
  // The journal stays when the rollback could not finish, unlike after the completed rollbacks
  // above.
  EXPECT_TRUE(journal_exists());
}

TEST_F(LocalInstall, ASecondInstallIsBusyAndAPendingRecoveryRefusesTheInstall) {
  auto client = open();
  pick(plugin_files("1.0.0"));
  const LocalZipInspection confirmed = inspect(client);
  {
    // Held only within this block; the installs after it need the slot free again.
    auto held = client->install_lock.try_lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(text_of(install_zip(client, confirmed)), "another install is running; wait for it to finish");
  }
  // The unfinished journal names another plugin, and still it blocks the install of x.
  put(data() / "store" / "transaction.json", R"({"id":"other","hadPrevious":false})");
  EXPECT_TRUE(text_of(install_zip(client, confirmed)).starts_with("cannot prepare local install "));
  fs::remove(data() / "store" / "transaction.json");
  // The confirmation from before both refusals still holds, as neither changed the ZIP or the
  // plugin folder. The host saw a single swap and start over the three attempts.
  EXPECT_EQ(text_of(install_zip(client, confirmed)), "installed");
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"swap journal", "start"}));
}

// The real supervisor: the new Python plugin is started after the journal is gone, from its new
// folder (the replaced instance stopped by the swap), and its status comes back within the wait.
TEST_F(LocalInstall, ARealPythonPluginRunsFromTheInstalledZip) {
  const fs::path source = plivor::source_dir();
  plugins::SupervisorOptions options;
  options.uv_override = source / "tools" / "uv";
  options.python_install_dir = data() / "tools";
  options.sdk_path = source / "resources" / "sdk" / "python";
  files::TempDir uv_cache{"plivor-uv-cache"};
  ::setenv("UV_CACHE_DIR", uv_cache.path().c_str(), 1);
  plugins::SupervisorServices services;
  services.events = plugins::PluginEventPublisher::create();
  auto started = plugins::start_config_and_supervisor(runtime_.executor(), runtime_.token(), data(), options,
                                                      std::move(services));
  ASSERT_TRUE(started) << started.error().message();
  // No plugin process outlives the test, also when it stops early.
  struct Stop {
    std::function<void()> stop;
    // Declared after the supervisor and the cache folder, so it is destroyed before them: the
    // shutdown is waited for while both still exist.
    ~Stop() { stop(); }
  } stop{[&] {
    runtime_.spawn(started->supervisor->shutdown(std::move(started->tasks))).wait();
    ::unsetenv("UV_CACHE_DIR");
  }};
  auto client = open_store_client(data(), started->config, started->supervisor, nullptr, http_,
                                  {.endpoint = *text::parse_url(endpoint), .app_version = "1.5.0", .public_key = key_});
  ASSERT_TRUE(client) << client.error().text();
  (*client)->blocking = &runtime_;

  pick(python_files("1.0.0"));
  auto host = supervisor_install_host(started->supervisor, std::chrono::seconds(60));
  auto first = install_zip(*client, inspect(*client), host);
  ASSERT_TRUE(first.result) << first.result.error().text();
  EXPECT_EQ(first.result->status, PluginStatus::running);
  // Settled means that the status came within the 60 seconds given to the host, not that the wait
  // ran out.
  EXPECT_TRUE(first.result->settled);

  // An update of the running plugin: the old instance stops, the new one runs from the new folder.
  pick(python_files("1.1.0"));
  const LocalZipInspection confirmed = inspect(*client);
  EXPECT_EQ(confirmed.previous_version, "1.0.0");
  auto update = install_zip(*client, confirmed, host);
  ASSERT_TRUE(update.result) << update.result.error().text();
  EXPECT_EQ(update.result->status, PluginStatus::running);
  EXPECT_EQ(update.result->replaced_version, "1.0.0");
  EXPECT_EQ(files_in(plugin_dir()), python_files("1.1.0"));
  // The backup holds the replaced version, complete with all its files.
  EXPECT_EQ(files_in(backup_dir()), python_files("1.0.0"));
}

}  // namespace
}  // namespace plivor::store
