/*
 * Checks the journal that marks a store transaction as open, and the receipt steps that go with
 * it. The first tests pin the text form through encode_journal and decode_journal; the others work
 * on a real data folder from PluginVersions. There a journal file blocks a new transaction until
 * it is cleared, receipts are saved through tasks on a runtime, and a removal drops backup and
 * receipt only while no journal is in the way. Failing writes are brought about with
 * FileSizeLimit.
 */
#include "core/store/journal.hpp"

#include <gtest/gtest.h>

#include "core/runtime/runtime.hpp"
#include "core/store/client/store_client.hpp"
#include "core/store/tests/journal_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;

// An update carries a receipt and the previous one, a local install only a digest. Members without
// a value are written as null and not left out, so both forms have the same five names.
TEST(JournalFile, HoldsAllFiveMembersInOrderWithoutAFinalLineFeed) {
  const Journal update{.id = "x", .had_previous = true, .receipt = receipt_of("2.0.0", "dnew"),
                       .previous_receipt = receipt_of("1.0.0", "dold")};
  const std::string text = encode_journal(update);
  EXPECT_EQ(text.substr(0, text.find("\"receipt\"")), "{\n  \"id\": \"x\",\n  \"hadPrevious\": true,\n  ");
  EXPECT_NE(text.find("\"receipt\": {\n    \"repoId\": 7,\n    \"nameWithOwner\": \"o/r\","), std::string::npos) << text;
  EXPECT_NE(text.find("\n  },\n  \"installedDigest\": null,\n  \"previousReceipt\": {\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n  }\n}")) << text;
  EXPECT_EQ(decode_journal(text).value(), update);

  const Journal local{.id = "x", .had_previous = false, .installed_digest = "dnew"};
  EXPECT_EQ(encode_journal(local),
            "{\n  \"id\": \"x\",\n  \"hadPrevious\": false,\n  \"receipt\": null,\n  \"installedDigest\": \"dnew\",\n"
            "  \"previousReceipt\": null\n}");
  EXPECT_EQ(decode_journal(encode_journal(local)).value(), local);
}

// The order of members is free, unknown ones are skipped, and the optional ones may be null or
// absent. A journal without hadPrevious is refused, because absence is not read as false.
TEST(JournalFile, ReadsLenientlyInOrderAndMembersButNotInPresence) {
  const Journal expected{.id = "x", .had_previous = true, .installed_digest = "d"};
  for (const std::string_view text : {
           R"({"installedDigest": "d", "hadPrevious": true, "id": "x"})",
           R"({"id": "x", "note": [1, 2], "hadPrevious": true, "receipt": null, "installedDigest": "d"})",
           "{\"id\": \"x\", \"hadPrevious\": true, \"installedDigest\": \"d\"}\n  \n",
       })
    EXPECT_EQ(decode_journal(text).value(), expected) << text;
  // In order: a missing member, a repeated one, null for a bool, a second document after the
  // first, a receipt that lacks most of its members, and text that is no JSON.
  for (const std::string_view text : {
           R"({"id": "x"})",
           R"({"id": "x", "hadPrevious": true, "id": "y"})",
           R"({"id": "x", "hadPrevious": null})",
           R"({"id": "x", "hadPrevious": true} {})",
           R"({"id": "x", "hadPrevious": true, "receipt": {"version": "1"}})",
           "not json",
       })
    EXPECT_FALSE(decode_journal(text)) << text;
}

class JournalSteps : public PluginVersions {
 protected:
  // Runs one save to its end: the task is spawned and waited for, so the file can be looked at as
  // soon as this returns. Passing nullopt as the receipt removes the entry.
  std::expected<void, StoreError> save(std::optional<PluginReceipt> receipt, std::string id = "x") {
    client_.data_dir = data();
    return runtime_.spawn(save_plugin_receipt(client_, std::move(id), std::move(receipt))).wait();
  }
  StoreClient client_;
  // Declared after client_, so it is destroyed first, while the client that its tasks were given
  // still exists.
  runtime::Runtime runtime_{{.threads = 2, .blocking_threads = 1}};
};

TEST_F(JournalSteps, BeginWritesTheJournalAndRefusesWhileOneIsPending) {
  const Journal journal{.id = "x", .had_previous = false, .receipt = new_receipt};
  // The store folder does not exist yet, so the call below has to make it as well.
  ASSERT_FALSE(fs::exists(data() / "store"));
  ASSERT_TRUE(begin_store_transaction(data(), journal));
  EXPECT_EQ(slurp(journal_path()), encode_journal(journal));
  EXPECT_FALSE(ensure_no_pending_store_recovery(data()));

  const std::string pending = "cannot begin a store transaction " + journal_path().string() +
                              ": store recovery is pending; preserve store/transaction.json and backups, resolve the "
                              "recovery error in the log and restart plivor before installing or removing plugins";
  // There is one journal for the whole data folder, so a transaction for another plugin is refused
  // too.
  auto again = begin_store_transaction(data(), Journal{.id = "y"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), pending);
  // The refused call must not touch the open journal, since recovery depends on what it says.
  EXPECT_EQ(slurp(journal_path()), encode_journal(journal));
  // A folder, or a link to nowhere, in its place counts as pending too.
  fs::remove(journal_path());
  fs::create_directory(journal_path());
  EXPECT_EQ(begin_store_transaction(data(), journal).error().text(), pending);
  // Still empty, so nothing was written into the folder that stands in the journal's place.
  EXPECT_TRUE(fs::is_empty(journal_path()));
  fs::remove(journal_path());
  // A check that follows links would find nothing here and go ahead; the link itself has to count.
  fs::create_symlink(data() / "nowhere", journal_path());
  EXPECT_EQ(begin_store_transaction(data(), journal).error().text(), pending);
}

TEST_F(JournalSteps, BeginAndClearReportTheirFileFailures) {
  std::expected<void, StoreError> begun;
  {
    // The limit holds for the whole process, so it is kept to this block and the result is carried
    // out in begun. The checks below then run with normal limits again.
    FileSizeLimit limit;
    begun = begin_store_transaction(data(), Journal{.id = "x"});
  }
  ASSERT_FALSE(begun);
  EXPECT_TRUE(begun.error().text().starts_with("cannot write " + journal_path().string() + ": ")) << begun.error().text();
  // A half-written journal would count as pending and block every later transaction, so a failed
  // write must leave nothing in its place.
  EXPECT_FALSE(fs::exists(journal_path()));
  EXPECT_TRUE(fs::is_empty(data() / "store"));  // no temporary file is left

  // No journal exists at this point. Clearing is not a silent success then but reports the
  // system's error for a missing file.
  auto cleared = clear_install_journal(data());
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().text(), "cannot clear the completed install journal " + journal_path().string() + ": " +
                                        std::make_error_code(std::errc::no_such_file_or_directory).message());
  ASSERT_TRUE(begin_store_transaction(data(), Journal{.id = "x"}));
  ASSERT_TRUE(clear_install_journal(data()));
  // Clearing lifts the block, so the next transaction could begin.
  EXPECT_TRUE(ensure_no_pending_store_recovery(data()));
}

TEST_F(JournalSteps, SaveSetsReplacesOrRemovesOneEntry) {
  // No file yet: it is made with just that entry.
  ASSERT_TRUE(save(old_receipt));
  auto receipts = read_store_receipts(data()).value();
  EXPECT_EQ(receipts.plugins.size(), 1u);
  EXPECT_EQ(receipts.plugins.at("x"), old_receipt);

  // Starts over with a file that holds x and another plugin, then adds a theme, to show that the
  // save touches only the entry for x.
  save_receipts(old_receipt);
  ThemeReceipt theme{.version = "1"};
  receipts = read_store_receipts(data()).value();
  receipts.themes["sand"] = theme;
  ASSERT_TRUE(write_store_receipts(data(), receipts));
  ASSERT_TRUE(save(new_receipt));
  receipts = read_store_receipts(data()).value();
  EXPECT_EQ(receipts.plugins.at("x"), new_receipt);
  EXPECT_EQ(receipts.plugins.at("other").version, "9.9.9");
  EXPECT_EQ(receipts.themes.count("sand"), 1u);

  // No receipt means that the entry is removed, not that an empty one is stored.
  ASSERT_TRUE(save(std::nullopt));
  receipts = read_store_receipts(data()).value();
  EXPECT_EQ(receipts.plugins.count("x"), 0u);
  // Removing an entry that is not there rewrites the same document.
  const std::string before = slurp(receipts_path());
  // The two added line feeds make a rewrite visible: they vanish only if the file is really
  // written again, even though no entry changes.
  put(receipts_path(), before + "\n\n");
  ASSERT_TRUE(save(std::nullopt, "absent"));
  EXPECT_EQ(slurp(receipts_path()), before);
}

TEST_F(JournalSteps, SaveLeavesAnUnreadableOrUnwritableFileAsItIs) {
  // Receipts that cannot be read must not be replaced by a fresh file with one entry, which would
  // lose all the others.
  put(receipts_path(), "{not json");
  auto saved = save(new_receipt);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("cannot read receipts before saving the store transaction " +
                                              receipts_path().string() + ": "))
      << saved.error().text();
  EXPECT_EQ(slurp(receipts_path()), "{not json");

  save_receipts(old_receipt);
  const std::string before = slurp(receipts_path());
  {
    // The file holds a valid document here, so reading succeeds and only the write fails. The
    // limit also applies on the runtime's threads, because it belongs to the process.
    FileSizeLimit limit;
    saved = save(new_receipt);
  }
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("cannot save the store receipt; resolve the write error and restart plivor " +
                                              receipts_path().string() + ": "))
      << saved.error().text();
  // The old bytes are intact, so a write that fails never leaves a truncated receipts file.
  EXPECT_EQ(slurp(receipts_path()), before);
}

// Saves that wait for one another lose no entry.
TEST_F(JournalSteps, ConcurrentSavesKeepEveryEntry) {
  client_.data_dir = data();
  client_.blocking = &runtime_;
  // All sixteen saves are started before the first wait. Each has to read the file, add its entry
  // and write it back; if two overlapped, the later write would drop the entry of the other.
  std::vector<runtime::TaskHandle<std::expected<void, StoreError>>> tasks;
  for (int i = 0; i < 16; ++i)
    tasks.push_back(runtime_.spawn(save_plugin_receipt(client_, "p" + std::to_string(i), receipt_of("1", "d"))));
  for (auto& task : tasks) ASSERT_TRUE(task.wait());
  // The ids p0 to p15 are all different, so one lost update would already give a smaller count.
  EXPECT_EQ(read_store_receipts(data()).value().plugins.size(), 16u);
}

TEST_F(JournalSteps, AJournalNamesItsOwnIdOrEveryIdWhenItCannotBeRead) {
  // Without a journal no plugin is held back.
  EXPECT_FALSE(store_journal_names(data(), "x"));
  // The last two rows cannot be read, one being cut off and the other lacking its id. It is then
  // unknown which plugin is meant, so the answer is true for both ids.
  const struct {
    std::string text;
    bool names_x, names_y;
  } cases[] = {
      {R"({"id": "x", "hadPrevious": true})", true, false},
      {R"({"id": "y", "hadPrevious": false})", false, true},
      {"{", true, true},
      {R"({"hadPrevious": true})", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    put(journal_path(), c.text);
    EXPECT_EQ(store_journal_names(data(), "x"), c.names_x);
    EXPECT_EQ(store_journal_names(data(), "y"), c.names_y);
  }
  fs::remove(journal_path());
  // A folder in the journal's place cannot be read either and so names every id, just like damaged
  // text.
  fs::create_directories(journal_path());
  EXPECT_TRUE(store_journal_names(data(), "x"));
}

TEST_F(JournalSteps, ARemovalDropsTheBackupThenTheReceiptUnlessARecoveryIsPending) {
  // Gives an empty string when there is no receipts file, so a before and after comparison also
  // works in that case.
  auto receipts_text = [&] { return fs::exists(receipts_path()) ? slurp(receipts_path()) : std::string(); };
  // A store plugin: both go, the other receipt stays.
  save_receipts(old_receipt);
  place("old", backup_dir());
  // The result tells whether a receipt was dropped, not whether a backup was removed; the cases
  // below return false even where the backup goes.
  EXPECT_TRUE(drop_receipt_after_remove(data(), "x"));
  EXPECT_FALSE(fs::exists(backup_dir()));
  auto left = read_store_receipts(data()).value();
  EXPECT_FALSE(left.plugins.contains("x"));
  EXPECT_TRUE(left.plugins.contains("other"));

  // The user's own plugin with a backup: the backup goes, the file is not rewritten.
  place("old", backup_dir());
  const std::string before = receipts_text();
  // The first call already took the receipt for x away, so only the backup is left to drop and the
  // result is false.
  EXPECT_FALSE(drop_receipt_after_remove(data(), "x"));
  EXPECT_FALSE(fs::exists(backup_dir()));
  EXPECT_EQ(receipts_text(), before);

  // A backup that is a file is no backup folder.
  put(backup_dir(), "a file");
  EXPECT_FALSE(drop_receipt_after_remove(data(), "x"));
  EXPECT_TRUE(fs::is_regular_file(backup_dir()));
  // The path has to be free again, since fs::copy cannot put a folder where a regular file stands.
  fs::remove(backup_dir());

  // A pending recovery keeps both.
  save_receipts(old_receipt);
  place("old", backup_dir());
  // An empty object is no readable journal, but it still counts as pending. Recovery may need both
  // the backup and the receipt, so neither may go.
  put(journal_path(), "{}");
  EXPECT_FALSE(drop_receipt_after_remove(data(), "x"));
  EXPECT_TRUE(fs::exists(backup_dir()));
  EXPECT_TRUE(read_store_receipts(data()).value().plugins.contains("x"));
  // With the journal out of the way, the unreadable receipts are what decides the last case.
  fs::remove(journal_path());

  // Receipts that do not parse are left as they are.
  put(receipts_path(), "{\"plugins\": ");
  EXPECT_FALSE(drop_receipt_after_remove(data(), "x"));
  // The broken text is still there byte for byte, so nothing in it is lost to a rewrite.
  EXPECT_EQ(receipts_text(), "{\"plugins\": ");
}

}  // namespace
}  // namespace plivor::store
