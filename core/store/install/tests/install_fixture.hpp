// What the store plugin install tests share: a client over the table-driven store HTTP handle,
// archives of plugin `x` laid out as GitHub's archive of a commit, the catalog listing them, and a
// stand-in for the supervisor that swaps folders for real and reports a status chosen per test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/plugins/supervisor/remove.hpp"
#include "core/store/archive_proof.hpp"
#include "core/store/install/install_plugin.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/journal.hpp"
#include "core/store/tests/store_fixture.hpp"
#include "core/store/tests/zip_fixture.hpp"

namespace plivor::store::testing {

// Forty lower-case hex digits, the form a listed commit must have to pass the install's contract
// check.
inline const std::string commit_id(40, 'a');
// Must stay equal to what expected_archive_url builds for "o/r" and `commit_id`; otherwise an
// install ends in Contract before it downloads anything.
inline const std::string archive_address = "https://github.com/o/r/archive/" + commit_id + ".zip";

using Files = std::map<std::string, std::string>;

// Ordered keys make the text the same for the same version and id, so its hash can be listed as
// manifestSha256. The extra brace level in "tiles" makes it an array holding one object, not the
// object itself.
inline std::string exec_manifest(const std::string& version, const std::string& id = "x") {
  return nlohmann::ordered_json{{"id", id}, {"name", "X"}, {"version", version}, {"protocolVersion", 1},
                                {"runtime", "exec"}, {"command", {"sh", "run.sh"}}, {"tiles", {{{"id", "main"}, {"name", "main"}}}}}
      .dump();
}

// The version appears in all three files, so a comparison of folder contents shows which version
// is in place. "1.0.0" gives a run.sh of "echo 1.0.0" and a newline; lib/util.sh adds a subfolder
// to the tree.
inline Files plugin_files(const std::string& version) {
  return {{"plivor.json", exec_manifest(version)}, {"run.sh", "echo " + version + "\n"}, {"lib/util.sh", version}};
}

// Swaps by renaming folders under the data folder and reports a start through `events`, to which
// watch subscribes. Tests set the public fields before an install and read `calls` afterwards.
class FakeInstallHost final : public InstallHost {
 public:
  explicit FakeInstallHost(fs::path data) : data_(std::move(data)) {}

  plugins::PluginEventPublisher events = plugins::PluginEventPublisher::create();
  // The status the next start reports; none: it reports nothing and the wait runs out.
  std::optional<plugins::PluginStatus> start_reports = plugins::PluginStatus::running;
  // Travels inside the published status, so it has no effect when `start_reports` is empty. start
  // itself still returns success.
  std::optional<std::string> start_error;
  // Makes swap fail after `on_swap` has run but before a folder is touched.
  std::optional<std::string> swap_error;
  // Runs at every swap, before it does anything; the journal exists then.
  std::function<void()> on_swap;
  // What status_now answers. A start does not update it, so a test can set it to play the status
  // of the replaced instance.
  plugins::PluginStatus known = plugins::PluginStatus::starting;
  // Upper limit of the wait for a status; with `start_reports` empty each install waits this long.
  std::chrono::milliseconds wait{50};
  // "swap", "start", "remove" in call order, each with " journal" when a journal existed then.
  std::vector<std::string> calls;

  plugins::StatusWaiter watch(const std::string& plugin_id) override { return {events, plugin_id}; }

  boost::asio::awaitable<std::expected<void, StoreError>> swap(const std::string& id, fs::path staged,
                                                               fs::path backup) override {
    record("swap");
    if (on_swap) on_swap();
    if (swap_error) co_return std::unexpected(StoreError::replace(*swap_error));
    const fs::path target = data_ / "plugins" / id;
    if (!fs::is_directory(staged))
      co_return std::unexpected(StoreError::replace("the staged plugin folder " + staged.string() + " does not exist"));
    // False for a fresh install, where no backup is made and an older one stays untouched.
    if (fs::is_directory(target)) {
      // A folder cannot be renamed onto one that has files in it, so the old backup goes first. In
      // a rollback `backup` is the parking place for the failed code.
      fs::remove_all(backup);
      fs::create_directories(backup.parent_path());
      fs::rename(target, backup);
    }
    fs::create_directories(target.parent_path());
    fs::rename(staged, target);
    co_return std::expected<void, StoreError>{};
  }
  boost::asio::awaitable<std::expected<void, std::string>> start(const std::string& id) override {
    record("start");
    // Published before start returns, hence before the install begins to wait. Only a waiter
    // subscribed earlier receives it.
    if (start_reports) events.publish(plugins::plugin_event::Status{id, *start_reports, start_error});
    co_return std::expected<void, std::string>{};
  }
  plugins::PluginStatus status_now(const std::string&) override { return known; }
  boost::asio::awaitable<plugins::StatusOutcome> await_status(plugins::StatusWaiter waiter,
                                                              plugins::PluginStatus status) override {
    // The real waiting code runs here with the short limit, so timeouts and settled statuses
    // behave as that code decides.
    co_return co_await plugins::await_plugin_status(std::move(waiter), wait, status);
  }
  boost::asio::awaitable<std::expected<void, std::string>> remove(const std::string& id) override {
    record("remove");
    fs::remove_all(data_ / "plugins" / id);
    drop_receipt_after_remove(data_, id);
    co_return std::expected<void, std::string>{};
  }

 private:
  // An update that fails to start and is rolled back records "swap journal", "start", "swap
  // journal", "start": both swaps lie inside a journal and both starts outside.
  void record(std::string what) { calls.push_back(what + (store_journal_exists(data_) ? " journal" : "")); }
  fs::path data_;
};

class InstallFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    host_ = std::make_shared<FakeInstallHost>(data());
  }

  // GitHub's archive of the commit holding `files` in plugins/x.
  std::string archive_of(const Files& files) {
    std::vector<ZipItem> items;
    // GitHub puts an archive under one top folder named after repository and commit, so "run.sh"
    // is stored as "r-<commit>/plugins/x/run.sh".
    for (const auto& [name, content] : files) items.push_back({"r-" + commit_id + "/plugins/x/" + name, content});
    const fs::path zip = scratch_.path() / ("a" + std::to_string(++archives_) + ".zip");
    write_zip(zip, items);
    return slurp(zip);
  }
  // The tree id the proof computes for an archive.
  std::string tree_of(const std::string& archive) {
    const fs::path zip = scratch_.path() / "tree.zip";
    put(zip, archive);
    // A new folder for each call, so one proof never extracts over the files of another; tree.zip
    // is simply overwritten.
    const fs::path out = scratch_.path() / ("tree" + std::to_string(++archives_));
    auto proof = digest_plugin_archive({.archive = zip, .repository = "r", .commit = commit_id,
                                        .listed_path = "plugins/x", .staging = out});
    EXPECT_TRUE(proof) << proof.error().message();
    // A failed proof marks the test as failed and yields an empty tree id, so the caller goes on
    // without reading a missing value.
    return proof ? proof->tree : "";
  }
  // Lists x at `version` with the tree and manifest of `listed` and serves `served` as its archive.
  void publish(const std::string& version, const Files& listed, std::optional<Files> served = std::nullopt,
               const std::function<void(nlohmann::ordered_json&)>& edit = {}) {
    // Tree id and manifest hash come from `listed` alone. Passing other files as `served`
    // therefore gives a download that does not match its listing, for example a changed run.sh
    // under the original tree id.
    const std::string archive = archive_of(listed);
    nlohmann::ordered_json item{
        {"kind", "plugin"}, {"id", "x"}, {"name", "X"}, {"version", version}, {"runtime", "exec"},
        {"source",
         {{"commit", commit_id}, {"ref", "v" + version}, {"archiveUrl", archive_address}, {"treeOid", tree_of(archive)},
          {"manifestSha256", hash::sha256_hex(listed.at("plivor.json"))}}},
        {"author", {{"login", "o"}, {"url", "https://github.com/o"}}},
        {"repo", {{"id", 7}, {"url", "https://github.com/o/r"}, {"nameWithOwner", "o/r"}}},
        {"path", "plugins/x"}, {"updatedAt", "2026-12-01T00:00:00Z"}, {"detailSha256", std::string(64, '0')}};
    // Runs after all fields are filled and before the item is written out, so a test can change or
    // erase any of them.
    if (edit) edit(item);
    ++catalogs_;
    serve(catalog_json("2026-12-01T00:" + std::to_string(10 + catalogs_ / 60) + ":" + std::to_string(10 + catalogs_ % 50) + "Z",
                       {item.dump()}));
    // The commit is fixed, so each version is served at the same address; publish the next version
    // only once the install of the one before is done.
    http_->route_download(archive_address, served ? archive_of(*served) : archive);
  }

  struct Run {
    std::expected<InstallOutcome, StoreError> result;
    std::vector<InstallProgress> progress;
    std::vector<StoreChangeReason> changes;
  };
  Run install(StoreClientHandle client, const std::string& version, bool confirm = false, const std::string& id = "x") {
    // Subscribed before the install so that changes sent while it runs are kept for the loop
    // below, which drains them without waiting.
    auto changes = subscribe_store_changes(*client);
    // The Busy error is a placeholder that the next statement overwrites.
    Run out{std::unexpected(StoreError::of(StoreError::Kind::Busy)), {}, {}};
    out.result = run(install_plugin(client, host_, {.id = id, .expected_version = version, .confirm_modified = confirm},
                                    [&out](const InstallProgress& p) { out.progress.push_back(p); }));
    while (auto change = changes.try_recv()) out.changes.push_back(change->reason);
    EXPECT_FALSE(client->state.pending) << "the in-flight progress outlived the install";
    return out;
  }
  // Gives assertions one string to compare or print, for success and failure alike.
  std::string text_of(const Run& r) { return r.result ? "installed" : r.result.error().text(); }

  fs::path plugin_dir() const { return data() / "plugins" / "x"; }
  fs::path backup_dir() const { return data() / "store" / "backups" / "x"; }
  fs::path staging_dir() const { return data() / "store" / "staging"; }
  bool journal_exists() const { return fs::exists(data() / "store" / "transaction.json"); }
  // An unreadable receipts file fails the test and also reads as no receipt.
  std::optional<PluginReceipt> receipt() const {
    auto receipts = read_store_receipts(data());
    EXPECT_TRUE(receipts) << receipts.error();
    if (!receipts || !receipts->plugins.contains("x")) return std::nullopt;
    return receipts->plugins.at("x");
  }
  // The folder's files, read back.
  static Files files_in(const fs::path& folder) {
    // Keys are relative with forward slashes, as in plugin_files, so the two maps compare
    // directly. Empty folders do not show, and a missing folder gives an empty map.
    Files out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) out[fs::relative(e.path(), folder).generic_string()] = slurp(e.path());
    return out;
  }
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<FakeInstallHost> host_;
  files::TempDir scratch_{"plivor-install-scratch"};
  // Shared by archive_of and tree_of, so numbers may skip but are not reused within a test.
  int archives_ = 0;
  int catalogs_ = 0;
};

}  // namespace plivor::store::testing
