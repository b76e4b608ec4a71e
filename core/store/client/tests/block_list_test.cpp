/*
 * Runs enforce_block_list against receipts and a configuration written to the fixture's data
 * folder. A test hands it listings one after another and then looks in three places: the receipts
 * on disk, the configuration's plugins_deactivated or theme, and the captured log. State carries
 * over between the calls, because a later listing is judged against the block and the catalog time
 * the earlier one left in the receipt. The calls within a test therefore cannot be reordered.
 */
#include "core/store/client/block_list.hpp"

#include "core/config/config_store.hpp"
#include "core/logging/capture.hpp"
#include "core/store/receipts.hpp"
#include "core/store/tests/store_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;

class BlockList : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    Receipts receipts;
    receipts.schema = 1;
    // The versions differ on purpose: a block of "mine" at 1.0.0 has to miss the installed 2.0.0.
    receipts.plugins["clock"] = PluginReceipt{.version = "1.0.0"};
    receipts.plugins["mine"] = PluginReceipt{.version = "2.0.0"};
    receipts.themes["sand"] = ThemeReceipt{.version = "1"};
    ASSERT_TRUE(write_store_receipts(data(), receipts));
    auto watcher = config::ConfigWatcher::spawn(data());
    ASSERT_TRUE(watcher);
    config_ = *watcher;
    client_ = open(config_);
  }
  Listing listing(std::string generated_at, std::vector<BlockEntry> blocks) {
    return Listing{.schema = 1, .generated_at = std::move(generated_at), .items = {}, .blocklist = std::move(blocks)};
  }
  std::vector<std::string> deactivated() const { return config_->current_config().plugins_deactivated; }
  // Dereferences the result unchecked, so it can be used only while the receipts file parses; the
  // test with broken receipts reads the raw text with slurp instead.
  Receipts receipts() const { return *read_store_receipts(data()); }

  std::shared_ptr<config::ConfigWatcher> config_;
  StoreClientHandle client_;
  logging::ScopedCapture capture_;
};

TEST_F(BlockList, BlockSwitchesOffAndANewerCatalogWithoutItSwitchesBackOn) {
  // Of the four entries one takes effect. The first has the right id but the kind theme, the two
  // plugin entries for clock compete and the earlier one supplies the reason, and the last names
  // 1.0.0 while 2.0.0 is installed.
  enforce_block_list(*client_, listing("2026-01-01T00:00:00Z", {{ItemKind::theme, "clock", "wrong kind", {}},
                                                                {ItemKind::plugin, "clock", "first", {}},
                                                                {ItemKind::plugin, "clock", "second", {}},
                                                                {ItemKind::plugin, "mine", "other version", "1.0.0"}}));
  EXPECT_EQ(deactivated(), std::vector<std::string>{"clock"});
  Receipts r = receipts();
  ASSERT_TRUE(r.plugins["clock"].blocked);
  EXPECT_EQ(r.plugins["clock"].blocked->reason, "first");
  EXPECT_EQ(r.plugins["clock"].blocked->catalog_generated_at, "2026-01-01T00:00:00Z");
  // This mark records that the block, and not the user, switched the plugin off. Lifting the block
  // switches the plugin back on only where the mark is set.
  EXPECT_TRUE(r.plugins["clock"].deactivated_by_store);
  EXPECT_FALSE(r.plugins["mine"].blocked);
  EXPECT_EQ(capture_.find(refresh_log_target, "blocked by the Community Store; switched off, nothing deleted").size(), 1u);

  // The same catalog again changes and writes nothing.
  const auto written = fs::last_write_time(config::store_receipts_path(data()));
  enforce_block_list(*client_, listing("2026-01-01T00:00:00Z", {{ItemKind::plugin, "clock", "first", {}}}));
  EXPECT_EQ(fs::last_write_time(config::store_receipts_path(data())), written);

  // The same instant keeps the block; half a second later lifts it, though as text it sorts first.
  enforce_block_list(*client_, listing("2026-01-01T00:00:00.0Z", {}));
  EXPECT_TRUE(receipts().plugins["clock"].blocked);
  // After the seconds, "." sorts before "Z", so a plain string comparison would take 00.5Z as
  // older than 00Z and keep the block. The times have to be compared as instants.
  enforce_block_list(*client_, listing("2026-01-01T00:00:00.5Z", {}));
  r = receipts();
  EXPECT_FALSE(r.plugins["clock"].blocked);
  EXPECT_FALSE(r.plugins["clock"].deactivated_by_store);
  EXPECT_TRUE(deactivated().empty());
  EXPECT_EQ(capture_.find(refresh_log_target, "the store lifted its block; switched back on").size(), 1u);
}

TEST_F(BlockList, APluginTheUserSwitchedOffStaysOffAndUnmarked) {
  // This has to come before the block: enforcement then finds clock already off, records the
  // block, and leaves both the mark and the log line out.
  ASSERT_TRUE(config_->set_plugin_deactivated("clock", false));
  enforce_block_list(*client_, listing("2026-01-01", {{ItemKind::plugin, "clock", "r", {}}}));
  Receipts r = receipts();
  EXPECT_TRUE(r.plugins["clock"].blocked);
  EXPECT_FALSE(r.plugins["clock"].deactivated_by_store);
  EXPECT_TRUE(capture_.find(refresh_log_target, "blocked by the Community Store; switched off, nothing deleted").empty());
  enforce_block_list(*client_, listing("2026-01-02", {}));
  EXPECT_FALSE(receipts().plugins["clock"].blocked);
  EXPECT_EQ(deactivated(), std::vector<std::string>{"clock"});
}

TEST_F(BlockList, BlockedActiveThemeGoesToDefaultAndUnreadableReceiptsAreReported) {
  // The callback returns the next configuration paired with a result value; the 0 is a filler, as
  // the test checks only that the update succeeded.
  auto moved = config_->update([](const config::PlivorConfig& c) -> std::expected<std::pair<config::PlivorConfig, int>, int> {
    config::PlivorConfig next = c;
    next.theme = "sand";
    return std::pair{next, 0};
  });
  ASSERT_TRUE(moved);
  enforce_block_list(*client_, listing("2026-01-01", {{ItemKind::theme, "sand", "ugly", {}}}));
  EXPECT_EQ(config_->current_config().theme, "default");
  EXPECT_TRUE(receipts().themes["sand"].blocked);
  EXPECT_EQ(capture_.find(refresh_log_target, "the active theme is blocked by the store; switched to default").size(), 1u);

  // Broken receipts must stay byte for byte as they are. Writing a fresh set over them would lose
  // the record of what the store installed.
  put(config::store_receipts_path(data()), "{not json");
  enforce_block_list(*client_, listing("2026-01-02", {{ItemKind::plugin, "clock", "r", {}}}));
  EXPECT_EQ(slurp(config::store_receipts_path(data())), "{not json");
  EXPECT_EQ(capture_.find(refresh_log_target, "cannot apply the store's block list: the store receipts are unreadable").size(),
            1u);
}

}  // namespace
}  // namespace plivor::store
