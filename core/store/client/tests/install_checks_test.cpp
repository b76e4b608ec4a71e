/*
 * Covers the checks that stand between a catalog entry and an install: a refresh that must
 * succeed, the lookup in the block list, and the theme's own conditions. The theme test moves one
 * data folder through successive states (no file, a folder, a file with a matching receipt, an
 * older receipt, a broken receipts file) and asks again after each change. Several refusals are
 * compared by their whole text, so rewording a message means changing it here too.
 */
#include "core/store/client/install_checks.hpp"

#include "core/store/receipts.hpp"
#include "core/store/tests/store_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;

class InstallChecks : public StoreFixture {};

const std::string good = catalog_json("2026-12-01T00:00:00Z", {item_json(PluginItem{})});

TEST_F(InstallChecks, RefreshBeforeInstallNeedsAFreshCatalog) {
  auto client = open();
  // Nothing fetched and nothing reachable.
  auto refreshed = run(refresh_before_install(client));
  ASSERT_FALSE(refreshed);
  // The expected text is built from the client's own last_error, so this pins the sentence around
  // the cause and leaves the transport's wording free.
  EXPECT_EQ(refreshed.error().text(),
            "the store could not be reached (" + client->state.last_error.value() +
                "); installing needs a fresh catalog \u2014 try again");
  serve(good);
  EXPECT_TRUE(run(refresh_before_install(client)));
  // A failing refresh with a verified catalog held leaves it stale: still refused.
  http_->clear();
  refreshed = run(refresh_before_install(client));
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(client->state.catalog_state, CatalogState::stale);
  EXPECT_TRUE(refreshed.error().text().starts_with("the store could not be reached (")) << refreshed.error().text();
}

TEST(FindBlockReason, KindIdAndVersionMustAllMatch) {
  // An entry without a version matches whichever version is asked for, so plugin "a" is blocked at
  // 3.0.0; "b" is blocked at 1.0.0 but not at 1.0.1. The theme entry stands first so that a lookup
  // by id alone would give the plugin the wrong reason.
  const std::vector<BlockEntry> blocklist{{ItemKind::theme, "a", "theme a", std::nullopt},
                                          {ItemKind::plugin, "a", "plugin a", std::nullopt},
                                          {ItemKind::plugin, "b", "only 1.0.0", "1.0.0"}};
  EXPECT_EQ(find_block_reason(blocklist, ItemKind::plugin, "a", "3.0.0"), "plugin a");
  EXPECT_EQ(find_block_reason(blocklist, ItemKind::theme, "a", "1"), "theme a");
  EXPECT_EQ(find_block_reason(blocklist, ItemKind::plugin, "b", "1.0.0"), "only 1.0.0");
  EXPECT_EQ(find_block_reason(blocklist, ItemKind::plugin, "b", "1.0.1"), std::nullopt);
  // Ids are compared with case, so "A" does not match "a".
  EXPECT_EQ(find_block_reason(blocklist, ItemKind::plugin, "A", "1.0.0"), std::nullopt);
}

TEST_F(InstallChecks, ThemeInstallableInTheirOrder) {
  auto client = open();
  ThemeEntry sand;
  sand.meta.id = "sand";
  sand.meta.version = "1.1.0";
  sand.source.sha256 = "s2";
  const fs::path file = data() / "themes" / "sand.json";
  // Folds the result into one string, "ok" or the error text. The client stays the same
  // throughout, so a changed answer for sand comes from the files and receipts changed between the
  // calls.
  auto text_of = [&](const ThemeEntry& theme, std::optional<std::string> reason = std::nullopt) {
    auto checked = check_theme_installable(*client, theme, reason);
    return checked ? std::string("ok") : checked.error().text();
  };

  ThemeEntry paper = sand;
  paper.meta.id = "paper";
  // A block reason is passed as well, yet the answer is about the compiled-in theme: that check
  // comes before the block.
  EXPECT_EQ(text_of(paper, "bad"), "\"paper\" is a theme compiled into plivor; it cannot be installed from the store");
  EXPECT_EQ(text_of(sand, "withdrawn"), "\"sand\" 1.1.0 is blocked by the store: withdrawn");
  ThemeEntry odd = sand;
  // Joined to the themes folder, this id would name a file one level above it.
  odd.meta.id = "../sand";
  EXPECT_EQ(text_of(odd), "\"../sand\" is not a valid id; ids contain only [a-z0-9-]");
  EXPECT_EQ(text_of(sand), "ok");  // a first install

  fs::create_directories(file);  // a folder in its place counts as present
  EXPECT_EQ(text_of(sand), "a theme named \"sand\" exists in " + file.string() +
                               " without a store receipt; the store never replaces it \u2014 delete it first");
  fs::remove(file);
  put(file, "{}");
  Receipts receipts;
  // Version and digest both equal the catalog entry's, so there is nothing to install; further
  // down both differ and the install is allowed.
  receipts.themes["sand"] = ThemeReceipt{.version = "1.1.0", .source_sha256 = "s2"};
  ASSERT_TRUE(write_store_receipts(data(), receipts));
  EXPECT_EQ(text_of(sand), "\"sand\" is already installed; the catalog has no newer or changed version to install");
  receipts.themes["sand"] = ThemeReceipt{.version = "1.0.0", .source_sha256 = "s1"};
  ASSERT_TRUE(write_store_receipts(data(), receipts));
  EXPECT_EQ(text_of(sand), "ok");
  // An unreadable receipts file reads as none: the file is the user's own.
  put(data() / "store" / "installed.json", "{broken");
  EXPECT_TRUE(text_of(sand).starts_with("a theme named \"sand\" exists in ")) << text_of(sand);
}

}  // namespace
}  // namespace plivor::store
