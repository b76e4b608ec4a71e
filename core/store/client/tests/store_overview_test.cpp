/*
 * Checks what build_store_overview() reports when a client's catalog is joined with what lies on
 * disk. One case opens a client with no catalog and compares the full JSON text; the other plants
 * a catalog straight into the client's state, lays out plugin folders, theme files and receipts
 * under data(), then reads one view entry by entry. The files, the receipts and the catalog must
 * all be in place before the view is built, since every later assertion reads that single
 * snapshot.
 */
#include "core/store/client/store_overview.hpp"

#include "core/json/typed_write.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/receipts.hpp"
#include "core/store/tests/store_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;

// Each test must set client_ from open() before it calls hold(), which dereferences the handle.
class Overview : public StoreFixture {
 protected:
  // Swaps the listing and its state under the client's own mutex, so a reader that takes the lock
  // sees both change together. The catalog must be one read_listing() accepts, because its result
  // is dereferenced at once.
  void hold(const std::string& catalog, CatalogState state = CatalogState::fresh) {
    std::lock_guard lock(client_->state_mutex);
    client_->state.listing = *read_listing(catalog);
    client_->state.catalog_state = state;
  }
  // Returns a reference into `view`, so the view has to outlive it. ADD_FAILURE() records the miss
  // without leaving the test, hence the fallback to the first entry; that needs a view with at
  // least one entry, which the size assertion establishes first.
  const StoreEntry& entry(const StoreOverview& view, std::string_view id) {
    for (const auto& e : view.entries)
      if (e.id == id) return e;
    ADD_FAILURE() << "no entry " << id;
    return view.entries.front();
  }
  StoreClientHandle client_ = nullptr;
};

TEST_F(Overview, WithoutCatalogEveryOptionalMemberIsNull) {
  client_ = open();
  // The comparison is on the whole text, so member order and the explicit nulls are part of what
  // is pinned: an absent value is written as null, not left out.
  EXPECT_EQ(json::compact_text(build_store_overview(*client_)),
            R"({"catalogState":"unavailable","generatedAt":null,"fetchedAt":null,"lastError":null,"appVersion":"1.5.0",)"
            R"("hostOs":"linux","entries":[],"pending":null})");
}

TEST_F(Overview, InstalledCopiesUpdatesAndReasons) {
  client_ = open();
  // Eight screenshots, one on another host: seven remain, and the view is expected to keep the
  // first six, so 8.png falls away. The icon's host is the same but it names port 8443, and it is
  // expected to be dropped.
  const std::string shots = R"("screenshots":["https://github.com/1.png","https://x.example/2.png","https://github.com/3.png",)"
                            R"("https://github.com/4.png","https://github.com/5.png","https://github.com/6.png",)"
                            R"("https://github.com/7.png","https://github.com/8.png"],"icon":"https://github.com:8443/i.png",)";
  hold(catalog_json("g",
                    {item_json(PluginItem{.id = "store", .version = "1.10.0", .extra = shots}),
                     item_json(PluginItem{.id = "same", .version = "1.2.0", .tree_oid = "t2"}),
                     item_json(PluginItem{.id = "local"}), item_json(PluginItem{.id = "clock-base"}),
                     item_json(PluginItem{.id = "gone"}),
                     item_json(PluginItem{.id = "far", .extra = R"("requires":{"os":["Windows"],"plivor":"1.5"},)"}),
                     item_json(PluginItem{.id = "bad"}), item_json(ThemeItem{.id = "sand", .sha256 = "s2"}),
                     item_json(ThemeItem{.id = "default"}), item_json(ThemeItem{.id = "edited"})},
                    R"([{"kind":"plugin","id":"bad","reason":"malware","version":"1.0.0"}])"));
  Receipts receipts;
  receipts.schema = 1;
  // Digests are taken while the folders are still untouched, so the receipts describe the state at
  // install time. The edit and the deletion below have to come afterwards to count as changes.
  for (const char* id : {"store", "same", "gone"}) {
    put(data() / "plugins" / id / "main.py", id);
    receipts.plugins[id] = PluginReceipt{.version = "1.2.0", .commit = "old", .tree_oid = "t1"};
    receipts.plugins[id].installed_digest = *digest_plugin_folder(data() / "plugins" / id);
  }
  fs::remove_all(data() / "plugins" / "gone");
  put(data() / "plugins" / "store" / "main.py", "edited");
  // Folders without a receipt: these stand for the user's own plugins.
  fs::create_directories(data() / "plugins" / "local");
  fs::create_directories(data() / "plugins" / "clock-base");
  receipts.themes["sand"] = ThemeReceipt{.version = "1.0.0", .source_sha256 = "s1", .written_sha256 = hash::sha256_hex("{}")};
  // "x" can equal no SHA-256 text, so this theme must read as modified, while "sand" records the
  // real hash of the "{}" written below.
  receipts.themes["edited"] = ThemeReceipt{.version = "1.0.0", .source_sha256 = "s1", .written_sha256 = "x"};
  put(data() / "themes" / "sand.json", "{}");
  put(data() / "themes" / "edited.json", "{}");
  put(data() / "themes" / "default.json", "{}");
  // Matches no listed item; the count of ten, one for each catalog item, shows that it adds no
  // entry.
  put(data() / "themes" / "Foo.JSON", "{}");
  ASSERT_TRUE(write_store_receipts(data(), receipts));

  const StoreOverview view = build_store_overview(*client_);
  ASSERT_EQ(view.entries.size(), 10u);
  const StoreEntry& store = entry(view, "store");
  ASSERT_TRUE(store.installed && store.update);
  EXPECT_EQ(store.installed->origin, Origin::store);
  EXPECT_TRUE(store.installed->modified);
  // Versions compare by number: 1.10.0 is newer than 1.2.0, though as plain text it would sort
  // before it.
  EXPECT_EQ(store.update->to_version, "1.10.0");
  EXPECT_FALSE(store.update->content_changed);
  EXPECT_TRUE(store.installable);
  EXPECT_FALSE(store.icon);
  EXPECT_EQ(store.screenshots, (std::vector<std::string>{"https://github.com/1.png", "https://github.com/3.png",
                                                         "https://github.com/4.png", "https://github.com/5.png",
                                                         "https://github.com/6.png", "https://github.com/7.png"}));
  const StoreEntry& same = entry(view, "same");
  EXPECT_FALSE(same.installed->modified);
  // Both versions are 1.2.0, but the receipt holds tree t1 and the catalog lists t2, so only the
  // content tells them apart.
  EXPECT_TRUE(same.update->content_changed);

  const StoreEntry& local = entry(view, "local");
  EXPECT_EQ(local.installed->origin, Origin::local);
  EXPECT_EQ(local.incompatible, std::vector<Incompatibility>{Incompatibility::user_plugin});
  EXPECT_FALSE(local.installable);
  EXPECT_EQ(entry(view, "clock-base").incompatible,
            (std::vector<Incompatibility>{Incompatibility::base_plugin, Incompatibility::user_plugin}));
  // A receipt alone does not make a plugin installed: its folder is gone, so the item can be
  // installed again.
  EXPECT_FALSE(entry(view, "gone").installed);
  EXPECT_TRUE(entry(view, "gone").installable);
  // The vectors compare in order, so the sequence of reasons is fixed too. The two-part "1.5" is
  // expected to count as unmet although the app reports 1.5.0.
  EXPECT_EQ(entry(view, "far").incompatible, (std::vector<Incompatibility>{Incompatibility::os, Incompatibility::min_plivor}));
  const StoreEntry& bad = entry(view, "bad");
  EXPECT_EQ(bad.incompatible, std::vector<Incompatibility>{Incompatibility::blocked});
  EXPECT_EQ(bad.blocked->reason, "malware");

  EXPECT_EQ(entry(view, "sand").update->content_changed, true);
  EXPECT_FALSE(entry(view, "sand").installed->modified);
  EXPECT_TRUE(entry(view, "edited").installed->modified);
  // Here bundled_theme comes before user_plugin, the reverse of their order in the enum, so the
  // reasons are not simply sorted by enumerator.
  EXPECT_EQ(entry(view, "default").incompatible,
            (std::vector<Incompatibility>{Incompatibility::bundled_theme, Incompatibility::user_plugin}));
}

}  // namespace
}  // namespace plivor::store
