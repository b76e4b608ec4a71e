/*
 * Checks the decisions taken before an install downloads anything: whether a listing may be
 * installed here, whether the folder already present may be replaced, which listing a look-up
 * returns, and how staging is prepared. The tests run against real files in a data folder and
 * compare full messages, since their wording shows which check decided. Several tests build on the
 * state left by their own earlier steps, so the order of those steps matters.
 */
#include "core/store/install/listing_checks.hpp"

#include "core/store/client/install_checks.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/tests/journal_fixture.hpp"
#include "core/store/tests/store_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;

const std::string commit(40, 'c');

// Builds a listing that passes all checks on plivor 1.5.0 for linux. A test changes one or two
// fields of it, so a refusal can be traced to that change.
PluginEntry listing_of(std::string id) {
  PluginEntry p;
  p.meta.id = std::move(id);
  p.meta.version = "1.0.0";
  p.meta.repo.id = 7;
  p.meta.repo.name_with_owner = "o/r";
  // Uses p.meta.id because id was moved from above and no longer holds a known value.
  p.meta.path = "plugins/" + p.meta.id;
  p.meta.requires_.os = {"linux"};
  p.source.commit = commit;
  p.source.archive_url = "https://github.com/o/r/archive/" + commit + ".zip";
  return p;
}

class ListingChecks : public StoreFixture {
 protected:
  // Folds the three outcomes into one string: the refusal text, "previous " with the version of
  // the receipt found, or "fresh". The outer result tells refusal from permission, the inner one
  // whether a receipt exists.
  std::string check(const PluginEntry& p, std::optional<std::string> block = std::nullopt, bool confirm = false) {
    auto client = open();
    auto result = check_install_preconditions(*client, p, block, confirm);
    if (!result) return result.error().text();
    return *result ? "previous " + (*result)->version : "fresh";
  }
};

TEST_F(ListingChecks, TheFirstFailingCheckDecidesInOrder) {
  // Starts each case from a new valid listing, so changes do not pile up from row to row.
  auto with = [](auto change) {
    PluginEntry p = listing_of("x");
    change(p);
    return p;
  };
  const std::string url = "https://github.com/o/r/archive/" + commit + ".zip";
  const std::string contract = "the listing of \"x\" violates the catalog contract (archiveUrl ";
  // Rows that break two rules at once fix the order of the checks. "clock-base" is both built in
  // and blocked and is refused as built in; the macos listing is blocked and for another system
  // and is refused as blocked.
  const struct {
    std::string name;
    PluginEntry listing;
    std::optional<std::string> block;
    std::string expected;
  } cases[] = {
      {"a plain listing", listing_of("x"), {}, "fresh"},
      {"built in before blocked", listing_of("clock-base"), "bad", "\"clock-base\" ships with plivor; bundled plugins cannot be replaced"},
      {"blocked before the system", with([](PluginEntry& p) { p.meta.requires_.os = {"macos"}; }), "steals tokens",
       "\"x\" 1.0.0 is blocked by the store: steals tokens"},
      {"system names are case-sensitive", with([](PluginEntry& p) { p.meta.requires_.os = {"Linux", "windows"}; }), {},
       "\"x\" needs one of: Linux, windows; this plivor is 1.5.0 on linux"},
      {"no system at all", with([](PluginEntry& p) { p.meta.requires_.os = {}; }), {},
       "\"x\" needs one of: ; this plivor is 1.5.0 on linux"},
      {"system before the version", with([](PluginEntry& p) {
         // Both requirements fail here, 9.0.0 being newer than 1.5.0, yet the message must name
         // the system.
         p.meta.requires_.os = {"windows"};
         p.meta.requires_.plivor = "9.0.0";
       }),
       {}, "\"x\" needs one of: windows; this plivor is 1.5.0 on linux"},
      {"minimum with spaces", with([](PluginEntry& p) { p.meta.requires_.plivor = " 1.5.0 "; }), {}, "fresh"},
      {"release candidate of this version", with([](PluginEntry& p) { p.meta.requires_.plivor = "1.5.0-rc.1"; }), {}, "fresh"},
      {"minimum not SemVer", with([](PluginEntry& p) { p.meta.requires_.plivor = "1.5"; }), {},
       "\"x\" needs plivor 1.5 or newer; this plivor is 1.5.0 on linux"},
      {"a later beta", with([](PluginEntry& p) { p.meta.requires_.plivor = "1.6.0-beta.1"; }), {},
       "\"x\" needs plivor 1.6.0-beta.1 or newer; this plivor is 1.5.0 on linux"},
      {"archive address with a trailing slash", with([&](PluginEntry& p) { p.source.archive_url = url + "/"; }), {},
       contract + url + "/ is not " + url + "); refresh, and report this if it persists"},
      {"another host", with([&](PluginEntry& p) { p.source.archive_url = "https://codeload.github.com/o/r/zip/" + commit; }), {},
       contract + "https://codeload.github.com/o/r/zip/" + commit + " is not " + url + "); refresh, and report this if it persists"},
  };
  // The minimum versions are measured against 1.5.0. Spaces around " 1.5.0 " do no harm, and
  // 1.5.0-rc.1 passes because SemVer sorts a pre-release before its release. 1.6.0-beta.1 sorts
  // after 1.5.0 and is refused, as is "1.5", which lacks the third number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.listing, c.block), c.expected);
  }
  // The commit must be 40 lower-case hexadecimal digits, also when the address is built from it.
  for (std::string bad : {std::string(39, 'c'), std::string(41, 'c'), std::string(40, 'C'), std::string(39, 'c') + "g"}) {
    SCOPED_TRACE(bad);
    PluginEntry p = listing_of("x");
    p.source.commit = bad;
    // The address is rebuilt to agree with the bad commit. Otherwise the mismatch between the two
    // would cause the refusal and the form of the commit would go unchecked.
    p.source.archive_url = "https://github.com/o/r/archive/" + bad + ".zip";
    EXPECT_TRUE(check(p).starts_with(contract)) << check(p);
  }
}

TEST_F(ListingChecks, TheUsersOwnFolderIsNeverReplacedAndAnEditedStoreCopyOnlyWhenConfirmed) {
  const fs::path folder = data() / "plugins" / "x";
  // There is no receipt yet, so this folder counts as the user's own work, and confirming must
  // make no difference.
  put(folder / "plivor.json", "{}");
  for (bool confirm : {false, true})
    EXPECT_EQ(check(listing_of("x"), {}, confirm),
              "\"x\" exists as your own plugin in " + folder.string() +
                  " without a store receipt; the store never replaces it \u2014 remove it first");
  fs::remove_all(folder);
  // A plain file at that path blocks the install just as a folder does.
  put(folder, "a file of that name");
  EXPECT_TRUE(check(listing_of("x")).starts_with("\"x\" exists as your own plugin in ")) << check(listing_of("x"));
  fs::remove(folder);

  put(folder / "plivor.json", "{}");
  Receipts receipts;
  receipts.schema = 1;
  // The digest is taken from the folder as it stands, so the copy counts as unedited until
  // edited.py is added.
  receipts.plugins["x"] = receipt_of("0.9.0", digest_plugin_folder(folder).value());
  ASSERT_TRUE(write_store_receipts(data(), receipts));
  EXPECT_EQ(check(listing_of("x")), "previous 0.9.0");
  put(folder / "edited.py", "mine");
  EXPECT_EQ(check(listing_of("x")), "\"x\" was edited locally since the store installed it; confirm to replace it (a backup is "
                                    "kept in " + (data() / "store" / "backups" / "x").string() + ")");
  // The same edited folder passes once confirmed, unlike the folder without a receipt.
  EXPECT_EQ(check(listing_of("x"), {}, true), "previous 0.9.0");
  // A receipt whose folder is gone counts as unedited.
  fs::remove_all(folder);
  EXPECT_EQ(check(listing_of("x")), "previous 0.9.0");
  // Receipts that cannot be read count as none.
  put(data() / "store" / "installed.json", "{");
  EXPECT_EQ(check(listing_of("x")), "fresh");
}

TEST_F(ListingChecks, TheLookUpTakesTheExactListedVersionOfAPluginListing) {
  auto client = open();
  // Nothing has been refreshed yet, so the look-up has no catalog and says so instead of calling
  // the plugin unlisted.
  EXPECT_EQ(look_up_plugin_listing(*client, "clock", "1.0.0").error().text(),
            "no catalog is available yet; refresh the store while online");
  // The listed version ends in a space on purpose. The block for "clock" names 1.0.0, which is not
  // the listed version, while the block for "pinned" names exactly the one listed.
  serve(catalog_json("2026-12-01T00:00:00Z",
                     {item_json(PluginItem{.version = "1.2.0 "}), item_json(ThemeItem{}),
                      item_json(PluginItem{.id = "pinned", .version = "2.0.0"})},
                     R"([{"kind":"plugin","id":"pinned","reason":"only this one","version":"2.0.0"},)"
                     R"({"kind":"plugin","id":"clock","reason":"other version","version":"1.0.0"}])"));
  ASSERT_TRUE(run(refresh_before_install(client)));
  EXPECT_EQ(look_up_plugin_listing(*client, "sand", "1.0.0").error().text(),
            "\"sand\" is not listed in the catalog; refresh the store");
  // Versions are compared as text without trimming, so "1.2.0" does not match "1.2.0 ".
  EXPECT_EQ(look_up_plugin_listing(*client, "clock", "1.2.0").error().text(),
            "the listing of \"clock\" changed since you looked (expected 1.2.0, now 1.2.0 ); refresh and try again");
  auto clock = look_up_plugin_listing(*client, "clock", "1.2.0 ");
  ASSERT_TRUE(clock);
  // A block that names a version holds for that version only: 1.0.0 is blocked, the listed "1.2.0
  // " is not.
  EXPECT_EQ(clock->block_reason, std::nullopt);
  EXPECT_EQ(look_up_plugin_listing(*client, "pinned", "2.0.0")->block_reason, "only this one");
}

TEST_F(ListingChecks, StagingLeftoversAreClearedAndTheStagingFolderMade) {
  const fs::path staging = store_staging_dir(data());
  EXPECT_EQ(staging, data() / "store" / "staging");
  // On the first call the staging folder does not exist. It is made, but the plugin's own folder
  // in it is not.
  ASSERT_TRUE(prepare_install_staging(staging / "x", staging / "x.zip"));
  EXPECT_TRUE(fs::is_directory(staging));
  EXPECT_FALSE(fs::exists(staging / "x"));
  put(staging / "x" / "deep" / "file", "left");
  put(staging / "x.zip", "left");
  // Belongs to another plugin, so clearing the leftovers of "x" must not touch it.
  put(staging / "y.zip", "another id's");
  ASSERT_TRUE(prepare_install_staging(staging / "x", staging / "x.zip"));
  EXPECT_FALSE(fs::exists(staging / "x"));
  EXPECT_FALSE(fs::exists(staging / "x.zip"));
  EXPECT_TRUE(fs::exists(staging / "y.zip"));
}

}  // namespace
}  // namespace plivor::store
