/*
 * Checks the store's bookkeeping directly, without a hub, a lock or a clock. Events go in through
 * apply_event, and each window takes what is still pending for it, which clears that window's
 * flag. The bar and the overlay are tracked separately, and the overlay also needs its flyout's
 * generation to be committed first. Snapshots hand out items again whatever their flags say.
 */
#include "core/plugin_ui/plugin_ui_store.hpp"

#include <gtest/gtest.h>

namespace plivor::plugin_ui {
namespace {

using plugins::PluginEvent;
namespace ev = plugins::plugin_event;

PluginEvent render(std::string plugin, std::string tile, std::string target, std::string html) {
  return ev::Ui{std::move(plugin), std::move(tile), std::move(target), std::move(html), std::nullopt};
}

PluginEvent added(std::string plugin, std::vector<std::string> tiles) {
  plugins::PluginDescriptor d;
  d.plugin_id = std::move(plugin);
  // Copied from the descriptor, because the parameter has already been moved from.
  d.name = d.plugin_id;
  for (auto& t : tiles) {
    plugins::PluginTileDef def;
    def.id = std::move(t);
    d.tiles.push_back(std::move(def));
  }
  return ev::Added{std::move(d)};
}

std::vector<std::string> htmls(const std::vector<nlohmann::json>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.at("html").get<std::string>());
  return out;
}

// The mode and the preserve flag are fixed; the tests here vary only the key and the generation.
OpenFlyout flyout_of(std::string key, std::uint64_t generation) { return {std::move(key), generation, "peek", false}; }

TEST(PluginTileKey, MatchesOnlyTheSplitAtTheFirstColon) {
  struct Case {
    PluginUiKey key;
    std::string_view text;
    bool match;
  };
  // "plugin:a:b:c" splits into plugin "a" and tile "b:c". Plugin "a:b" with tile "c" would join to
  // the same text but must not match, or two tiles could claim one key. Empty parts are allowed,
  // and the prefix is case-sensitive.
  const Case cases[] = {
      {{"a", "b:c", "tile"}, "plugin:a:b:c", true},
      {{"a:b", "c", "tile"}, "plugin:a:b:c", false},
      {{"clock", "main", "tile"}, "plugin:clock:main", true},
      {{"clock", "main", "tile"}, "plugin:clock:mai", false},
      {{"", "", "tile"}, "plugin::", true},
      {{"a", "b", "tile"}, "plugin:", false},
      {{"a", "b", "tile"}, "plugin", false},
      {{"a", "b", "tile"}, "plugin:ab", false},
      {{"a", "b", "tile"}, "Plugin:a:b", false},
      {{"a", "b", "tile"}, "x:a:b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_plugin_tile_key(c.key, c.text), c.match) << c.text;
}

TEST(PluginUiStore, BarTakesEachRenderOnceAndTheSnapshotAgain) {
  PluginUiState s;
  s.apply_event(render("p", "t", "tile", "<b>1</b>"));
  EXPECT_TRUE(s.has_pending_bar_item());
  EXPECT_EQ(htmls(s.select_plugin_ui_items(UiWindow::bar, std::nullopt)), std::vector<std::string>{"<b>1</b>"});
  EXPECT_TRUE(s.select_plugin_ui_items(UiWindow::bar, std::nullopt).empty());
  EXPECT_FALSE(s.has_pending_bar_item());
  // The same HTML again keeps the flag: nothing new for the bar.
  s.apply_event(render("p", "t", "tile", "<b>1</b>"));
  EXPECT_FALSE(s.has_pending_bar_item());
  // The snapshot ignores the pending flag, so a bar that starts over gets its HTML back even
  // though it was already taken.
  EXPECT_EQ(htmls(s.take_bar_snapshot()), std::vector<std::string>{"<b>1</b>"});
  // Popups and unknown targets never enter.
  s.apply_event(render("p", "t", "popup", "x"));
  // Targets are compared exactly: "Tile" is not "tile".
  s.apply_event(render("p", "t", "Tile", "x"));
  EXPECT_EQ(s.entries().size(), 1u);
  // Other windows take nothing.
  s.apply_event(render("p", "t", "tile", "<b>2</b>"));
  EXPECT_TRUE(s.select_plugin_ui_items(UiWindow::other, std::nullopt).empty());
  EXPECT_TRUE(s.has_pending_bar_item());
}

TEST(PluginUiStore, ItemsComeInKeyOrderWithTheirFields) {
  PluginUiState s;
  s.apply_event(render("b", "t", "tile", "b-tile"));
  s.apply_event(render("a", "t", "tile", "a-tile"));
  s.apply_event(render("a", "t", "hover", "a-hover"));
  s.apply_event(render("a", "t", "flyout", "a-flyout"));
  const auto items = s.take_bar_snapshot();
  // Sorted by plugin, then tile, then target, not by arrival. The flyout is left out because it is
  // not the bar's.
  EXPECT_EQ(htmls(items), (std::vector<std::string>{"a-hover", "a-tile", "b-tile"}));
  EXPECT_EQ(items[0].dump(), R"({"html":"a-hover","pluginId":"a","seq":1,"target":"hover","tileId":"t"})");
  // Every hand-out to the bar counts on, a take as a snapshot, so the page can tell which is newer.
  s.apply_event(render("b", "t", "tile", "b-again"));
  const auto taken = s.select_plugin_ui_items(UiWindow::bar, std::nullopt);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].at("seq"), 2);
  // The count belongs to the hand-out, not to the item: a-hover has not changed since count 1 but
  // now carries 3.
  EXPECT_EQ(s.take_bar_snapshot().at(0).at("seq"), 3);
}

TEST(PluginUiStore, OverlayTakesOnlyTheCommittedFlyoutsTile) {
  PluginUiState s;
  s.apply_event(render("p", "t", "hover", "h1"));
  s.apply_event(render("p", "t", "flyout", "f1"));
  s.apply_event(render("p", "u", "flyout", "other"));
  const auto open = flyout_of("plugin:p:t", 7);
  // Not committed for this generation yet: nothing, and no flag changes.
  EXPECT_FALSE(s.has_pending_flyout_item(open));
  // This empty take must not clear any flag, or the content would be lost to the overlay before
  // its first delivery.
  EXPECT_TRUE(s.select_plugin_ui_items(UiWindow::overlay, open).empty());
  EXPECT_TRUE(s.select_plugin_ui_items(UiWindow::overlay, std::nullopt).empty());

  const FlyoutContent content = s.collect_flyout_content("plugin:p:t");
  EXPECT_EQ(content.hover, "h1");
  EXPECT_EQ(content.flyout, "f1");
  // The commit covers what collect_flyout_content returned, so h1 and f1 stop being pending for
  // generation 7. Generation 8 was never committed and reports nothing.
  s.commit_flyout_delivery("plugin:p:t", 7);
  EXPECT_FALSE(s.has_pending_flyout_item(open));
  EXPECT_FALSE(s.has_pending_flyout_item(flyout_of("plugin:p:t", 8)));

  s.apply_event(render("p", "t", "hover", "h2"));
  // Tile u changes as well, but it is not open, so the take below returns h2 alone.
  s.apply_event(render("p", "u", "flyout", "other2"));
  EXPECT_TRUE(s.has_pending_flyout_item(open));
  const auto items = s.select_plugin_ui_items(UiWindow::overlay, open);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("html"), "h2");
  EXPECT_EQ(items[0].at("generation"), 7);
  // Hover HTML is the bar's too, independently.
  EXPECT_EQ(htmls(s.select_plugin_ui_items(UiWindow::bar, std::nullopt)), (std::vector<std::string>{"h2"}));
  EXPECT_TRUE(s.select_plugin_ui_items(UiWindow::overlay, open).empty());
}

TEST(PluginUiStore, ReAddedPluginKeepsDeclaredTilesUndelivered) {
  PluginUiState s;
  s.apply_event(render("p", "a", "tile", "A"));
  s.apply_event(render("p", "b", "tile", "B"));
  s.apply_event(render("q", "b", "tile", "Q"));
  (void)s.take_bar_snapshot();
  // Adding p again drops tile b, which is no longer declared, and makes a pending once more. Tile
  // Q belongs to another plugin and stays delivered, so it is missing from the take.
  s.apply_event(added("p", {"a"}));
  EXPECT_EQ(htmls(s.select_plugin_ui_items(UiWindow::bar, std::nullopt)), std::vector<std::string>{"A"});
  s.apply_event(ev::Removed{"q"});
  EXPECT_EQ(s.entries().size(), 1u);
  s.apply_event(ev::Status{"p", plugins::PluginStatus::running, std::nullopt});
  // A status event changes no HTML and must not make anything pending.
  EXPECT_FALSE(s.has_pending_bar_item());
}

TEST(PluginUiStore, ReplacePersistentSkipsPopupsAndKeepsTheLastOfAKey) {
  PluginUiState s;
  s.apply_event(render("p", "t", "flyout", "f"));
  s.commit_flyout_delivery("plugin:p:t", 3);
  s.replace_persistent({{"p", "t", "popup", "x"}, {"p", "t", "tile", "first"}, {"p", "t", "tile", "second"}});
  // Replacing the entries also forgets the committed generation, so the overlay gets nothing until
  // a new commit.
  EXPECT_FALSE(s.flyout_generation());
  EXPECT_EQ(htmls(s.take_bar_snapshot()), std::vector<std::string>{"second"});
  // The snapshot above marked the tile as delivered; this makes it pending again without any new
  // render.
  s.mark_all_undelivered();
  EXPECT_TRUE(s.has_pending_bar_item());
}

}  // namespace
}  // namespace plivor::plugin_ui
