// The order in which the registry hands out its plugins: the start-up scan's order on every
// start, later arrivals after it, a restarted plugin in its place, and a plugin that left and
// came back at the end.
#include "core/plugins/supervisor/supervisor.hpp"

#include <gtest/gtest.h>

#include "core/plugins/supervisor/plugin_actions.hpp"
#include "core/plugins/supervisor/tile_order.hpp"
#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

class RegistrationOrderTest : public SupervisorTest {
 protected:
  std::vector<std::string> order() {
    std::vector<std::string> ids;
    for (const auto& loaded : supervisor().registry_snapshot()) ids.push_back(loaded.id);
    return ids;
  }
};

TEST_F(RegistrationOrderTest, EveryStartListsThePluginsInScanOrderAndLaterArrivalsAfterThem) {
  // Installed in this order; hash order and installation order both differ from the scan's.
  const std::vector<std::string> installed{"kilo", "alpha", "zulu", "echo", "mike", "bravo", "golf", "delta"};
  for (const auto& id : installed) add_plugin(id, id);
  const std::vector<std::string> scanned{"alpha", "bravo", "delta", "echo", "golf", "kilo", "mike", "zulu"};

  start();
  ASSERT_EQ(order(), scanned);

  // A plugin installed while the supervisor runs comes after those it found at start.
  add_plugin("aaa-late", "aaa-late");
  ASSERT_TRUE(eventually([&] { return registered("aaa-late"); }));
  auto expected = scanned;
  expected.push_back("aaa-late");
  EXPECT_EQ(order(), expected);

  // A restart keeps the plugin's place; a change of its folder does too.
  ASSERT_TRUE(run(supervisor().restart("echo")));
  ASSERT_TRUE(status_is("echo", PluginStatus::running));
  write_text(plugins_dir() / "golf" / "plivor.json", manifest_text("golf", {"main", "extra"}));
  ASSERT_TRUE(eventually([&] {
    for (const auto& loaded : supervisor().registry_snapshot())
      if (loaded.id == "golf") return loaded.tiles.size() == 2;
    return false;
  }));
  EXPECT_EQ(order(), expected);

  // A plugin switched off leaves the windows; switched on again it arrives last.
  write_config({{"pluginsDeactivated", {"bravo"}}});
  ASSERT_TRUE(status_is("bravo", PluginStatus::deactivated));
  std::erase(expected, "bravo");
  EXPECT_EQ(order(), expected);
  write_config(nlohmann::json::object());
  ASSERT_TRUE(eventually([&] { return registered("bravo"); }));
  expected.push_back("bravo");
  EXPECT_EQ(order(), expected);
  stop();

  // Three more starts: the same order each time, the late plugin in its scan place.
  for (int restart = 1; restart <= 3; ++restart) {
    start();
    std::vector<std::string> all = scanned;
    all.insert(all.begin(), "aaa-late");
    EXPECT_EQ(order(), all) << "start " << restart + 1;
    stop();
  }
}

TEST(TileKeys, AppendsOnlyTheKeysTheOrderLacks) {
  std::vector<PluginTileDef> tiles(2);
  tiles[0].id = "a";
  tiles[1].id = "b";
  struct Case {
    std::vector<std::string> order, want;
  };
  for (const auto& c : std::vector<Case>{
           {{}, {"plugin:p:a", "plugin:p:b"}},
           {{"plugin:q:x", "plugin:p:b"}, {"plugin:q:x", "plugin:p:b", "plugin:p:a"}},
           {{"plugin:p:b", "plugin:gone:x", "plugin:p:a"}, {"plugin:p:b", "plugin:gone:x", "plugin:p:a"}},
       })
    EXPECT_EQ(with_tile_keys(c.order, "p", tiles), c.want);
}

// The bar shows the listed tiles in `pluginOrder`'s order: every started plugin's tiles are
// listed, a plugin installed while it runs last, and the next start, which scans it first, keeps
// it there.
TEST_F(RegistrationOrderTest, EveryStartedTileIsListedInPluginOrderWhereTheBarShowsIt) {
  for (const auto& id : {"kilo", "alpha", "zulu"}) add_plugin(id, id);
  write_config({{"pluginOrder", {"plugin:zulu:main", "plugin:gone:main"}}});
  start();
  const auto listed = [&] { return config().current_config().plugin_order; };
  std::vector<std::string> want{"plugin:zulu:main", "plugin:gone:main", "plugin:alpha:main", "plugin:kilo:main"};
  ASSERT_TRUE(eventually([&] { return listed() == want; })) << nlohmann::json(listed()).dump();

  add_plugin("aaa-late", "aaa-late", {"main", "second"});
  ASSERT_TRUE(eventually([&] { return registered("aaa-late"); }));
  want.insert(want.end(), {"plugin:aaa-late:main", "plugin:aaa-late:second"});
  EXPECT_EQ(listed(), want);
  // A tile its plugin gains goes last too.
  write_text(plugins_dir() / "alpha" / "plivor.json", manifest_text("alpha", {"main", "extra"}));
  want.push_back("plugin:alpha:extra");
  EXPECT_TRUE(eventually([&] { return listed() == want; })) << nlohmann::json(listed()).dump();
  stop();

  start();
  EXPECT_EQ(listed(), want);
  EXPECT_EQ(nlohmann::json::parse(read_text(data_dir() / "config.json"))["pluginOrder"], nlohmann::json(want));
  stop();
}

}  // namespace
}  // namespace plivor::plugins::testing
