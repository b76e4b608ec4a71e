/*
 * Checks recover_store_transaction, which at the next start settles an install that was cut off.
 * It decides from what is on disk: with the new folder in place it completes the install, with the
 * old one only in the backup it moves that back, and then it brings the receipt in line and
 * removes the journal and the staging folder. When it cannot decide, it returns an error and must
 * leave all of these alone, so that a later start can try again. The tests build such states with
 * the fixture's helpers, run the recovery and compare folders, receipts, journal and log.
 */
#include "core/store/recovery.hpp"
#include "core/text/quote.hpp"

#include <gtest/gtest.h>

#include "core/logging/capture.hpp"
#include "core/store/tests/journal_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;

// The first two kinds carry a full receipt for the new version in their journal. The local ones
// carry only the new folder's digest, so completing them ends without a store receipt.
enum class Kind { update, fresh, local_replace, local_fresh };

class Recovery : public PluginVersions {
 protected:
  Journal journal(Kind kind) const {
    switch (kind) {
      case Kind::update: return {.id = "x", .had_previous = true, .receipt = new_receipt, .previous_receipt = old_receipt};
      case Kind::fresh: return {.id = "x", .had_previous = false, .receipt = new_receipt};
      case Kind::local_replace:
        return {.id = "x", .had_previous = true, .installed_digest = new_digest, .previous_receipt = old_receipt};
      case Kind::local_fresh: return {.id = "x", .had_previous = false, .installed_digest = new_digest};
    }
    return {};
  }
  // Turns the words of the state table into receipts; an empty word means that no receipt is
  // there.
  std::optional<PluginReceipt> receipt(std::string_view which) const {
    if (which == "old") return old_receipt;
    if (which == "new") return new_receipt;
    return std::nullopt;
  }
  void write_journal(const Journal& j) const { put(journal_path(), encode_journal(j)); }
  // Fills the staging folder with a whole plugin and a failed one, so removing just the folder of
  // x would not pass.
  void leave_staging() const {
    place("new", staging_dir() / "x");
    put(staging_dir() / "x.failed" / "plivor.json", "{}");
  }
  // Returns the receipt of x, and on the way checks that the unrelated receipt of other is still
  // there, so each caller also tests that recovery touches no other plugin. Unreadable receipts
  // give the same empty result as a missing entry, but fail the test as well.
  std::optional<PluginReceipt> entry() const {
    auto receipts = read_store_receipts(data());
    EXPECT_TRUE(receipts) << receipts.error();
    if (!receipts) return std::nullopt;
    EXPECT_EQ(receipts->plugins.at("other").installed_digest, "keep");
    const auto found = receipts->plugins.find("x");
    if (found == receipts->plugins.end()) return std::nullopt;
    return found->second;
  }
  // Everything a failed recovery must leave as it was.
  struct Snapshot {
    std::string journal, receipts, plugin, backup;
    bool staging = false;
    // The defaulted comparison takes in each field, so one added later is compared without further
    // work.
    bool operator==(const Snapshot&) const = default;
  };
  // A dash marks a file that is not there, as distinct from an empty one. The journal is tested
  // for being a regular file because one refusal puts a folder in its place, which cannot be read
  // as text.
  Snapshot snapshot() const {
    return {fs::is_regular_file(journal_path()) ? slurp(journal_path()) : "-",
            fs::exists(receipts_path()) ? slurp(receipts_path()) : "-", version_at(plugin_dir()), version_at(backup_dir()),
            fs::exists(staging_dir())};
  }

  logging::ScopedCapture capture_;
};

struct KillState {
  std::string label;
  Kind kind;
  // The plugin may also be a question mark: the old version with a file added, which matches
  // neither known version.
  std::string plugin, backup, receipt_before;  // "old", "new" or "" for none
  std::string plugin_after, receipt_after;
  // These name the log message expected from the recovery; with both false, neither message may
  // appear.
  bool completes = false, restores = false;
};

TEST_F(Recovery, EveryKillStateEndsConsistent) {
  // The folder in place decides, not the receipt. With new in place and the old receipt saved, the
  // receipt becomes new; with no folder and old in the backup, the backup is moved back and the
  // old receipt stays. A local zip that completes loses the old receipt. An edited folder is
  // neither version, so it is kept together with the receipt it had.
  const std::vector<KillState> states{
      {"update: journal only", Kind::update, "old", "", "old", "old", "old"},
      {"update: old folder moved to the backup", Kind::update, "", "old", "old", "old", "old", false, true},
      {"update: new folder in place before the receipt", Kind::update, "new", "old", "old", "new", "new", true},
      {"update: receipt saved, journal left", Kind::update, "new", "old", "new", "new", "new", true},
      {"install: journal only", Kind::fresh, "", "", "", "", ""},
      {"install: new folder in place before the receipt", Kind::fresh, "new", "", "", "new", "new", true},
      {"install: receipt saved, journal left", Kind::fresh, "new", "", "new", "new", "new", true},
      {"local zip: journal only", Kind::local_replace, "old", "", "old", "old", "old"},
      {"local zip: old folder moved to the backup", Kind::local_replace, "", "old", "old", "old", "old", false, true},
      {"local zip: new folder in place", Kind::local_replace, "new", "old", "old", "new", "", true},
      {"local zip: first import in place", Kind::local_fresh, "new", "", "", "new", "", true},
      {"update: the user's edit in place", Kind::update, "?", "old", "old", "?", "old"},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.label);
    // All rows share one data directory and one capture, so both are emptied before each state is
    // built.
    fs::remove_all(data() / "plugins");
    fs::remove_all(data() / "store");
    capture_.clear();
    write_journal(journal(s.kind));
    save_receipts(receipt(s.receipt_before));
    if (s.plugin == "?") {
      place("old", plugin_dir());
      put(plugin_dir() / "edited.py", "mine");
    } else if (!s.plugin.empty()) {
      place(s.plugin, plugin_dir());
    }
    if (!s.backup.empty()) place(s.backup, backup_dir());
    leave_staging();

    auto recovered = recover_store_transaction(data());
    ASSERT_TRUE(recovered) << recovered.error().text();
    // The result names the plugin whose install was settled; without a journal it is empty.
    EXPECT_EQ(*recovered, std::optional<std::string>("x"));
    EXPECT_EQ(version_at(plugin_dir()), s.plugin_after);
    const auto after = entry();
    EXPECT_EQ(after, receipt(s.receipt_after));
    // The receipt names the folder that is there.
    if (after && s.plugin_after != "?") {
      // If the digest cannot be computed, the fallback makes the comparison fail instead of
      // reading an error as a value. The edited folder is left out above because its digest no
      // longer fits the old receipt.
      EXPECT_EQ(after->installed_digest, digest_plugin_folder(plugin_dir()).value_or("none"));
    }
    EXPECT_FALSE(fs::exists(journal_path()));
    EXPECT_FALSE(fs::exists(staging_dir()));
    // A backup that was not restored stays.
    EXPECT_EQ(version_at(backup_dir()), s.restores ? "" : s.backup);
    EXPECT_EQ(capture_.find(journal_log_target, "completing an interrupted store install").size(), s.completes ? 1u : 0u);
    EXPECT_EQ(capture_.find(journal_log_target, "restored the previous version after an interrupted store install").size(),
              s.restores ? 1u : 0u);
    EXPECT_TRUE(ensure_no_pending_store_recovery(data()));
  }
}

// An install cut off after each of its steps, a temporary file of the write in progress left
// beside: the next start ends with the old or the new version and the receipt of the one there.
TEST_F(Recovery, InstallInterruptedAfterEachStep) {
  for (const Kind kind : {Kind::update, Kind::fresh}) {
    const bool update = kind == Kind::update;
    // Runs from nothing done to all five steps done. With two steps of an update, the old folder
    // is in the backup and the new one still in staging, so the old version comes back; with
    // three, the new folder is in place and the recovery saves the receipt itself. At zero and
    // five there is no journal, and only leftovers are cleared.
    for (int steps = 0; steps <= 5; ++steps) {
      SCOPED_TRACE((update ? "update, steps " : "install, steps ") + std::to_string(steps));
      fs::remove_all(data() / "plugins");
      fs::remove_all(data() / "store");
      if (update) place("old", plugin_dir());
      save_receipts(update ? std::optional(old_receipt) : std::nullopt);
      place("new", staging_dir() / "x");
      // An ASSERT inside a lambda returns from that lambda alone, so a failed step is reported but
      // the later ones still run.
      const std::vector<std::function<void()>> install{
          [&] { ASSERT_TRUE(begin_store_transaction(data(), journal(kind))); },
          [&] {
            if (!update) return;
            fs::create_directories(backup_dir().parent_path());
            fs::rename(plugin_dir(), backup_dir());
          },
          [&] {
            fs::create_directories(plugin_dir().parent_path());
            fs::rename(staging_dir() / "x", plugin_dir());
          },
          [&] { ASSERT_TRUE(save_plugin_receipt_file(data(), "x", new_receipt)); },
          [&] { ASSERT_TRUE(clear_install_journal(data())); },
      };
      for (int i = 0; i < steps && i < static_cast<int>(install.size()); ++i) install[i]();
      // Half-written JSON on purpose: it must be removed, never read as receipts or as a journal.
      put(data() / "store" / ".installed.json.tmp-2147483646-7-1", "{\"plugins\": {");
      put(data() / "store" / ".transaction.json.tmp-2147483646-7-2", "{\"id\":");

      auto recovered = recover_store_transaction(data());
      ASSERT_TRUE(recovered) << recovered.error().text();
      const std::string there = version_at(plugin_dir());
      const bool done = steps >= 3;  // the new folder is in place from the third step on
      EXPECT_EQ(there, done ? "new" : update ? "old" : "");
      const auto after = entry();
      // The receipt must follow the folder that is there, whatever step the install had reached.
      EXPECT_EQ(after, there == "new" ? std::optional(new_receipt) : there == "old" ? std::optional(old_receipt) : std::nullopt);
      EXPECT_FALSE(fs::exists(journal_path()));
      EXPECT_FALSE(fs::exists(staging_dir()));
      EXPECT_FALSE(fs::exists(data() / "store" / ".installed.json.tmp-2147483646-7-1"));
      EXPECT_FALSE(fs::exists(data() / "store" / ".transaction.json.tmp-2147483646-7-2"));
    }
  }
}

TEST_F(Recovery, RefusalsLeaveEverythingWhereItIs) {
  struct Refusal {
    std::string label;
    std::function<void()> arrange;
    std::string text;  // the whole text, or its start when it ends in ": "
  };
  const std::string id_text = " is not a valid id; ids contain only [a-z0-9-]";
  // Lays out an interrupted update that recovery could otherwise judge; each case then spoils one
  // thing, or leaves the backup out.
  auto base = [&](std::string_view plugin, std::string_view backup) {
    write_journal(journal(Kind::update));
    save_receipts(old_receipt);
    if (!plugin.empty()) place(plugin, plugin_dir());
    if (!backup.empty()) place(backup, backup_dir());
  };
  std::vector<Refusal> refusals{
      {"backup missing", [&] { base("", ""); },
       "cannot restore the previous plugin; preserve the journal and recover its backup directory before restarting plivor " +
           backup_dir().string() + ": the backup directory is missing or unreadable"},
      {"plugin path is a file",
       [&] {
         // Two things are wrong here, and the expected error names the plugin path, which fixes
         // the order: that path is checked before the receipts are read.
         base("", "old");
         put(plugin_dir(), "file");
         put(receipts_path(), "{broken");  // never read
       },
       "cannot recover the plugin; preserve the journal, resolve the non-directory obstruction and restart plivor " +
           plugin_dir().string() + ": the plugin path is not a readable directory"},
      {"plugin path is a dangling link",
       [&] {
         base("", "old");
         fs::create_directories(plugin_dir().parent_path());
         // A test that follows links would find nothing here and take the folder for moved away,
         // which is the state that restores the backup. The recovery has to see the link itself
         // and refuse.
         fs::create_symlink(data() / "nowhere", plugin_dir());
       },
       "cannot recover the plugin; preserve the journal, resolve the non-directory obstruction and restart plivor " +
           plugin_dir().string() + ": the plugin path is not a readable directory"},
      {"receipts unreadable",
       [&] {
         base("", "old");
         // The backup could be restored in this state, yet the snapshot below must not change, so
         // the receipts have to be read before any folder is moved.
         put(receipts_path(), "{broken");
       },
       "cannot read receipts during store recovery " + receipts_path().string() + ": "},
      {"plugin holds a link out of its folder",
       [&] {
         base("new", "old");
         // The link leads to an existing file, so the refusal is about leaving the plugin's
         // folder, not about a missing target.
         fs::create_symlink(version_dir("old") / "plivor.json", plugin_dir() / "linked.json");
       },
       "cannot read the plugin during store recovery " + plugin_dir().string() + ": "},
      {"journal is not JSON",
       [&] {
         base("", "old");
         put(journal_path(), "{\"id\": \"x\",");
       },
       "cannot decode the pending install journal; preserve it and its backup for recovery " + journal_path().string() + ": "},
      {"journal lacks hadPrevious",
       [&] {
         base("", "old");
         put(journal_path(), R"({"id": "x"})");
       },
       "cannot decode the pending install journal; preserve it and its backup for recovery " + journal_path().string() + ": "},
      {"journal has text after it",
       [&] {
         base("", "old");
         // The object is complete by itself; the stray x behind it is enough to refuse the
         // journal.
         put(journal_path(), R"({"id": "x", "hadPrevious": true} x)");
       },
       "cannot decode the pending install journal; preserve it and its backup for recovery " + journal_path().string() + ": "},
      {"journal is a folder",
       [&] {
         base("", "old");
         // The base has just written a file at this path, and a folder cannot be created until it
         // is gone.
         fs::remove(journal_path());
         fs::create_directories(journal_path());
       },
       "cannot read the pending install journal " + journal_path().string() + ": "},
  };
  for (const std::string id : {"../x", "", "X", "a.b", "a/b", "a\\b", "x/../../outside"}) {
    // The id is captured by copy because the lambda runs in a later loop, when this loop's
    // variable no longer exists. The other captures are references to locals that live until the
    // end of the test.
    refusals.push_back({"id " + id,
                        [&, id] {
                          base("", "old");
                          Journal j = journal(Kind::update);
                          j.id = id;
                          write_journal(j);
                        },
                        text::quote_escaped(id) + id_text});
  }
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.label);
    fs::remove_all(data() / "plugins");
    fs::remove_all(data() / "store");
    r.arrange();
    leave_staging();
    // Taken after the staging folder is filled, so its survival is part of the comparison.
    const Snapshot before = snapshot();
    auto recovered = recover_store_transaction(data());
    ASSERT_FALSE(recovered);
    // Such texts go on with details from the parser or the system, so only their start is
    // compared.
    if (r.text.ends_with(": ")) {
      EXPECT_TRUE(recovered.error().text().starts_with(r.text)) << recovered.error().text();
    } else {
      EXPECT_EQ(recovered.error().text(), r.text);
    }
    EXPECT_EQ(snapshot(), before);
    // The journal is still there, so the pending check has to keep failing until a recovery
    // succeeds.
    EXPECT_FALSE(ensure_no_pending_store_recovery(data()));
  }
  // Joined to the plugins folder, the id x/../../outside would lead to this path; it must not have
  // been created.
  EXPECT_FALSE(fs::exists(data() / "outside"));
}

// A receipts write that fails keeps the journal; the next start decides again from the folder
// the first one restored.
TEST_F(Recovery, FailedReceiptsWriteIsFinishedByTheNextStart) {
  write_journal(journal(Kind::update));
  save_receipts(old_receipt);
  place("old", backup_dir());
  // Declared outside the block so that the result outlives the limit, which must end before the
  // second recovery writes the same file.
  std::expected<std::optional<std::string>, StoreError> recovered;
  {
    FileSizeLimit limit;
    recovered = recover_store_transaction(data());
  }
  ASSERT_FALSE(recovered);
  EXPECT_TRUE(recovered.error().text().starts_with("cannot save receipts during store recovery; resolve the write error and "
                                                   "restart plivor " + receipts_path().string() + ": "))
      << recovered.error().text();
  EXPECT_TRUE(fs::exists(journal_path()));
  // The folder was moved back before the receipts were written, and the failed write does not undo
  // that.
  EXPECT_EQ(version_at(plugin_dir()), "old");
  // Now the old folder is in place with the journal beside it, as in the journal-only state of an
  // update, so no backup is needed any more.
  recovered = recover_store_transaction(data());
  ASSERT_TRUE(recovered) << recovered.error().text();
  EXPECT_EQ(entry(), std::optional(old_receipt));
  EXPECT_FALSE(fs::exists(journal_path()));
}

TEST_F(Recovery, WithoutAJournalOnlyTheStagingFolderGoes) {
  auto recovered = recover_store_transaction(data());
  ASSERT_TRUE(recovered);
  EXPECT_EQ(*recovered, std::nullopt);
  EXPECT_TRUE(capture_.events().empty());
  // With nothing to recover, the call must not even create the store folder.
  EXPECT_FALSE(fs::exists(data() / "store"));

  leave_staging();
  // A link in the staging folder goes as a link: what it points at stays.
  fs::create_directory_symlink(version_dir("old"), staging_dir() / "linked");
  recovered = recover_store_transaction(data());
  ASSERT_TRUE(recovered);
  EXPECT_EQ(*recovered, std::nullopt);
  EXPECT_FALSE(fs::exists(staging_dir()));
  // A removal that followed the link would have emptied this folder.
  EXPECT_EQ(version_at(version_dir("old")), "old");
}

// Killed writes of the receipts, the journal and the catalog cache leave temporaries; the
// recovery removes those of ended writers and nothing else.
TEST_F(Recovery, RemovesTemporariesOfKilledStoreWrites) {
  const fs::path store = data() / "store";
  std::vector<fs::path> left;
  for (const char* target : {"installed.json", "transaction.json", "catalog.json", "catalog.json.sig", "catalog.meta.json"})
    left.push_back(store / (std::string(".") + target + ".tmp-2147483646-1-1"));
  // It has the same form and the same ended writer, but its target is not one of the store's own
  // files, so it must stay.
  const fs::path other = store / ".notes.json.tmp-2147483646-1-1";
  // The number after tmp- is the writer's process id. This test's own process is running, so the
  // file counts as a write still under way.
  const fs::path running = store / (".installed.json.tmp-" + std::to_string(::getpid()) + "-1-1");
  for (const auto& p : left) put(p, "x");
  put(other, "x");
  put(running, "x");
  // No journal exists here, so the clean-up must not depend on an interrupted install.
  ASSERT_TRUE(recover_store_transaction(data()));
  for (const auto& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(running));
  // One event for each removed file, five in all; the two kept files add none.
  EXPECT_EQ(capture_.find(journal_log_target, "removed temporary file of an interrupted store write").size(), left.size());
}

}  // namespace
}  // namespace plivor::store
